/*
 * Turns quillo-scan's arguments into ScanOptions or a refusal. parseCommandLine reads each
 * argument once, collecting photos and option values, then checks which options go together and
 * picks one mode: merge, detect, batch, document, or the single page by default. The help text is
 * kept here with a placeholder for the pixel limit, which usageText fills in. A helper parses
 * corners and tells a malformed value, refused with status 2, from one too large for a float,
 * refused with status 1.
 */
#include "tools/ScanOptions.h"

#include "Platform/Image.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// It is a raw string, so line breaks and quotes stand as written. {limit} must occur in it, since
// usageText replaces its first occurrence.
const char* const kUsage = R"(Usage: quillo-scan INPUT [--corners x0,y0,x1,y1,x2,y2,x3,y3 | --corners auto] [--output FILE] [OPTIONS]
       quillo-scan PHOTO... --output FILE.pdf [--corners auto] [OPTIONS]
       quillo-scan PHOTO... --output-dir DIR [--format png|pdf] [--corners auto] [OPTIONS]
       quillo-scan [PHOTO...] [--inputs LIST] --output-dir DIR [--manifest FILE] [--shard K/N] [OPTIONS]
       quillo-scan --merge-manifests DIR
       quillo-scan --detect PHOTO...

Turns a photo of a paper page into an upright, high-contrast page on white,
with the same pipeline as the Quillo application, and writes it as PNG, or
turns several photos into one PDF of their pages, searchable by its text.

  INPUT          the photo: JPEG, PNG or another format Qt reads, at most
                 {limit} megapixels; a regular file, or - for standard input.
                 Its EXIF orientation is honoured.
  --corners ...  the page's four corners in the upright photo's pixels, in
                 the order top-left, top-right, bottom-right, bottom-left,
                 as eight comma-separated numbers (fractions allowed, points
                 outside the photo allowed: what lies outside comes out
                 white). Without it, the corners an untouched overlay gives:
                 5% and 95% of each side of the photo. "--corners auto" finds
                 the page by itself, in each photo; a photo where none is
                 found with confidence is a failure ("no page found").
  --output FILE  where to write the page; - for standard output (PNG only).
                 A name ending in .pdf (or --format pdf) writes a PDF; any
                 other name a PNG. By default INPUT's name with "-scan.png"
                 (or "-scan.pdf") in place of its extension, beside INPUT
                 (standard output for input -). A file is replaced whole or
                 not at all; a device or a pipe is written into (a pipe
                 nobody reads from is a failure). The input itself is never
                 an output.
                 With several photos and a PDF: one PDF, a page per photo in
                 the order given. If any photo fails, nothing is written and
                 the line names the photo and the reason.
  --output-dir DIR
                 scans every PHOTO, two at a time, into DIR as NAME-scan.png
                 (NAME-scan.pdf with --format pdf), printing each path
                 written; a photo that fails is reported in one line and the
                 others go on. Two photos never share a page: the second of
                 two NAMEs (or a name an input photo has) becomes
                 NAME-2-scan.png, and so on, with a line saying so.
  --inputs LIST  with --output-dir: more photos, one path a line, from the
                 file LIST (- for standard input), for lists too long for a
                 command line. Empty lines are passed over.
  --manifest FILE
                 with --output-dir: a record of the batch, one JSON object a
                 line a photo (its input, output, corners and whether they
                 were found or given, confidence, mode, pages, seconds and
                 the failure if any). A rerun with the same manifest skips
                 the photos recorded as written, in the same mode and
                 format, whose page is there; scans again those that failed
                 or were never recorded; and appends.
  --shard K/N    with --output-dir: only the K-th (1 to N) of N parts of the
                 sorted list of photos, so N runs on N machines cover each
                 photo once; each keeps its own manifest, by default
                 DIR/manifest.K.jsonl.
  --merge-manifests DIR
                 joins DIR/manifest.*.jsonl (the last line of each photo
                 counts) into DIR/manifest.jsonl and prints the totals; exit
                 status 1 when a photo failed.
  --format png|pdf
                 what to write, whatever the name of --output says.
  --mode MODE    how the page looks, in PNG and PDF alike:
                   document  the enhanced page: stronger contrast, the
                             background evened out to white (the default)
                   colour    the page as photographed, for photos, drawings
                             and colour print
                   grey      the enhanced page in grey
                   bw        black and white, one bit a pixel at twice the
                             page's pixels each way: the smallest files
  --lang LANGS   the languages of the text read into a PDF, as Tesseract
                 names them, several joined by +: eng (the default), deu,
                 eng+deu, ... Each needs its Debian package
                 (tesseract-ocr-eng, tesseract-ocr-deu, ...).
  --no-ocr       writes a PDF without reading its text (no text layer).
  --detect       for each PHOTO prints "PATH x0,y0,x1,y1,x2,y2,x3,y3" (the
                 page's corners found in the upright photo's pixels) or
                 "PATH none"; writes nothing.
  -v, --verbose  writes the pipeline's timestamped log lines to standard error.
  -h, --help     shows this text.
  --             ends the options: what follows are photos, even if they
                 start with -.

In a PDF each page has its paper's size when its proportions are within
1.5% of A4 (or A3, A5: the same proportions), US Letter or US Legal, turned
for a landscape page; any other page keeps its proportions at 200 pixels
an inch. Black-and-white pages are stored as CCITT G4, the others as JPEG;
the words read from a finer copy of each page lie invisibly on their print,
so the PDF can be searched and its text selected and copied.

On a terminal a progress bar follows the scan (pages, for a PDF). On
success the path written is printed on standard output (unless the page
itself went there). Otherwise one line on standard error says why, and
nothing is written.
Exit status:
  0  the page was written (every page, with several photos)
  1  the photo cannot be used (missing, unreadable, damaged or incomplete,
     over the pixel limit, not a regular file), the output is the input or
     has nowhere to go, the scan gave no page (cancelled, the corners enclose no page
     or lie beyond any photo, the page would be too large, not enough memory, or a stage failed; the
     line names which), the language data for --lang is not installed, or the page or the path
     cannot be written; with several photos or --detect: any photo failed
  2  a malformed command line: an unknown option, a missing value, no
     input, corners that are not eight finite numbers, an unknown mode or
     format, or several photos with nowhere to put them
)";

// Read fills in the corners, while Malformed and TooLarge leave them as they were.
enum class CornersParse { Read, Malformed, TooLarge };

// Eight comma-separated numbers. A number no single-precision float holds
// (1e200) is well formed but lies beyond any photo: its own reason.
CornersParse parseCorners(const std::string& text, platform::Quad& corners, std::string* tooLarge)
{
    float values[8];
    const char* p = text.c_str();
    for (int i = 0; i < 8; ++i) {
        char* end = nullptr;
        // errno is cleared before each call, because strtof sets it only on a range error and an
        // earlier value would otherwise be taken as this number's.
        errno = 0;
        // strtof skips leading white space and accepts forms such as 1e3, 0x10, inf and nan, and
        // inf and nan are then refused below as not finite.
        values[i] = std::strtof(p, &end);
        if (end == p)
            return CornersParse::Malformed;
        // An overflow gives infinity with ERANGE, so its text is kept and reading goes on, which
        // lets a malformed number later still win. An underflow stays finite and is accepted as
        // its small value.
        if (errno == ERANGE && std::isinf(values[i])) {
            *tooLarge = std::string(p, static_cast<const char*>(end));
        } else if (!std::isfinite(values[i])) {
            return CornersParse::Malformed;
        }
        p = end;
        if (i < 7) {
            if (*p != ',')
                return CornersParse::Malformed;
            ++p;
        }
    }
    // Anything after the eighth number, even a trailing comma or space, makes the text malformed,
    // so "1,2,3,4,5,6,7,8," is refused.
    if (*p != '\0')
        return CornersParse::Malformed;
    // This relies on tooLarge arriving empty, which is how parseCommandLine passes it.
    if (!tooLarge->empty())
        return CornersParse::TooLarge;
    // Values 0 and 1 are corner 0's x and y, and so on through values 6 and 7 for corner 3.
    for (size_t i = 0; i < 4; ++i)
        corners[i] = {values[2 * i], values[2 * i + 1]};
    return CornersParse::Read;
}

bool endsWithPdf(const std::string& name)
{
    // A name shorter than ".pdf" cannot end with it.
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    // Only ASCII letters are lowered, whatever the locale, so "PAGE.PDF" and "page.Pdf" both count
    // as PDF names.
    for (char& c : tail)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".pdf";
}

// Status 2 marks a malformed command line, while refusals of well-formed values carry 1 instead.
CommandLineRefusal malformed(const std::string& message)
{
    return {2, message};
}

} // namespace

const char* cornerSourceName(CornerSource source)
{
    // Untouched breaks out to the return below, so any value other than Given or Found gives
    // "untouched".
    switch (source) {
    case CornerSource::Given:
        return "given";
    case CornerSource::Found:
        return "found";
    case CornerSource::Untouched:
        break;
    }
    return "untouched";
}

std::string usageText()
{
    std::string usage = kUsage;
    // This gives the limit in whole megapixels, rounded down; 7 is the length of "{limit}".
    usage.replace(usage.find("{limit}"), 7, std::to_string(platform::Image::kMaxPixels / 1'000'000));
    return usage;
}

ParsedCommandLine parseCommandLine(int argc, char** argv)
{
    ScanOptions options;
    std::string cornersText;
    std::string format, merge;
    bool haveCorners = false, detect = false, optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is not an option but an input meaning standard input, and after "--" every
        // argument is an input.
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!isOption) {
            options.inputs.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help returns at once, so later arguments go unchecked, while a malformed one before
            // it has already been refused.
            return ShowHelp{};
        } else if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else if (arg == "--detect") {
            detect = true;
        } else if (arg == "--no-ocr") {
            options.readText = false;
        } else if (arg == "--corners" || arg == "--output" || arg == "--output-dir" || arg == "--mode" ||
                   arg == "--format" || arg == "--lang" || arg == "--manifest" || arg == "--inputs" ||
                   arg == "--shard" || arg == "--merge-manifests") {
            // Each of these takes the next argument as its value even if it starts with "-", so
            // "--output -x" writes to "-x".
            if (i + 1 >= argc)
                return malformed(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--corners") {
                cornersText = value;
                haveCorners = true;
            } else if (arg == "--output") {
                options.output = value;
            } else if (arg == "--output-dir") {
                options.outputDir = value;
            } else if (arg == "--manifest") {
                options.manifest = value;
            } else if (arg == "--inputs") {
                options.inputsList = value;
            } else if (arg == "--merge-manifests") {
                merge = value;
            } else if (arg == "--shard") {
                int k = 0, n = 0;
                char end = 0;
                // The %c catches anything after N, so the count is 2 only for exactly K/N: "2/3"
                // gives shard 2 of 3, while "1/4x", "0/3" and "4/3" are refused.
                if (std::sscanf(value.c_str(), "%d/%d%c", &k, &n, &end) != 2 || n < 1 || k < 1 || k > n)
                    return malformed("--shard needs K/N with 1 <= K <= N, got \"" + value + "\"");
                options.shard = k;
                options.shards = n;
            } else if (arg == "--mode") {
                const std::optional<PageMode> mode = pageModeNamed(value);
                if (!mode)
                    return malformed("--mode needs document, colour, grey or bw, got \"" + value + "\"");
                options.pageMode = *mode;
            } else if (arg == "--format") {
                if (value != "png" && value != "pdf")
                    return malformed("--format needs png or pdf, got \"" + value + "\"");
                format = value;
            } else {
                // The remaining option is --lang, and its value is not checked here.
                options.languages = value;
            }
        } else {
            return malformed("unknown option " + arg);
        }
    }
    // --merge-manifests decides the mode before any other check, so every other option except
    // photos is ignored with it.
    if (!merge.empty()) {
        if (!options.inputs.empty())
            return malformed("--merge-manifests takes a folder, not photos");
        options.mode = ScanOptions::Mode::Merge;
        options.outputDir = merge;
        return options;
    }
    // Either photos or a list is needed, and an empty --inputs value counts as none.
    if (options.inputs.empty() && options.inputsList.empty())
        return malformed("no input photo given");
    // Only a batch into a folder can take these three options.
    if ((!options.manifest.empty() || !options.inputsList.empty() || options.shards > 0) && options.outputDir.empty())
        return malformed("--manifest, --inputs and --shard go with --output-dir");

    // Only the exact text "auto" asks for detection, and anything else must be eight numbers.
    if (haveCorners && cornersText == "auto") {
        options.corners = CornerSource::Found;
    } else if (haveCorners) {
        std::string tooLarge;
        switch (parseCorners(cornersText, options.given, &tooLarge)) {
        case CornersParse::Read:
            options.corners = CornerSource::Given;
            break;
        case CornersParse::Malformed:
            return malformed("--corners needs eight comma-separated numbers x0,y0,...,x3,y3 or auto, got \"" +
                             cornersText + "\"");
        case CornersParse::TooLarge:
            // The value is well formed but unusable, so it gets status 1 like other unusable input
            // rather than 2.
            return CommandLineRefusal{1, "--corners: " + tooLarge +
                                             " lies beyond any photo (corners are at most 3.4e38 in size)"};
        }
    }

    // The format named, or else the one the output's name says.
    const bool pdfName = endsWithPdf(options.output);
    // An explicit --format wins, so "--output a.pdf --format png" writes a PNG. Without --format,
    // a name ending in .pdf in any letter case chooses PDF.
    options.format = format == "pdf" || (format.empty() && pdfName) ? OutputFormat::Pdf : OutputFormat::Png;

    // Detect is chosen before the output checks, so with --detect no mix of --output, --output-dir
    // or format is refused.
    if (detect) {
        options.mode = ScanOptions::Mode::Detect;
    } else if (!options.outputDir.empty()) {
        if (!options.output.empty())
            return malformed("--output and --output-dir do not go together");
        options.mode = ScanOptions::Mode::Batch;
        // A shard with no manifest named writes its own: shard 3 into out gives
        // out/manifest.3.jsonl, which matches the pattern mergeManifests reads.
        if (options.shards > 0 && options.manifest.empty())
            options.manifest = options.outputDir + "/manifest." + std::to_string(options.shard) + ".jsonl";
    } else if (options.format == OutputFormat::Pdf) {
        // Outside a batch, a PDF is the document mode, which needs a named file and photos read
        // from files.
        if (options.output == "-")
            return malformed("a PDF is written to a file: give --output FILE.pdf");
        for (const std::string& input : options.inputs)
            if (input == "-")
                return malformed("standard input is read for a PNG page only; give the photos' files for a PDF");
        options.mode = ScanOptions::Mode::Document;
    } else if (options.inputs.size() > 1) {
        return malformed("several photos need --output-dir DIR, or --output FILE.pdf for one PDF");
    }
    return options;
}
