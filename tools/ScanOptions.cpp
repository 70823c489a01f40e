#include "tools/ScanOptions.h"

#include "Platform/Image.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

const char* const kUsage = R"(Usage: quillo-scan INPUT [--corners x0,y0,x1,y1,x2,y2,x3,y3 | --corners auto] [--output FILE] [--verbose]
       quillo-scan PHOTO... --output-dir DIR [--corners auto] [--verbose]
       quillo-scan --detect PHOTO...

Turns a photo of a paper page into an upright, high-contrast page on white,
with the same pipeline as the Quillo application, and writes it as PNG.

  INPUT          the photo: JPEG, PNG or another format Qt reads, at most
                 {limit} megapixels; a regular file, or - for standard input.
                 Its EXIF orientation is honoured.
  --corners ...  the page's four corners in the upright photo's pixels, in
                 the order top-left, top-right, bottom-right, bottom-left,
                 as eight comma-separated numbers (fractions allowed, points
                 outside the photo allowed: what lies outside comes out
                 white). Without it, the corners an untouched overlay gives:
                 5% and 95% of each side of the photo. "--corners auto" finds
                 the page by itself; a photo where none is found with
                 confidence is a failure ("no page found").
  --output FILE  where to write the page, always as PNG; - for standard
                 output. By default INPUT's name with "-scan.png" in place of
                 its extension, beside INPUT (standard output for input -).
                 A file is replaced whole or not at all; a device or a pipe
                 is written into (a pipe nobody reads from is a failure).
                 The input itself is never an output.
  --output-dir DIR
                 scans every PHOTO, two at a time, into DIR as NAME-scan.png,
                 printing each path written; a photo that fails is reported
                 in one line and the others go on. Two photos never share a
                 page: the second of two NAMEs (or a name an input photo
                 has) becomes NAME-2-scan.png, and so on, with a line saying so.
  --detect       for each PHOTO prints "PATH x0,y0,x1,y1,x2,y2,x3,y3" (the
                 page's corners found in the upright photo's pixels) or
                 "PATH none"; writes nothing.
  -v, --verbose  writes the pipeline's timestamped log lines to standard error.
  -h, --help     shows this text.
  --             ends the options: what follows are photos, even if they
                 start with -.

On a terminal a progress bar follows the scan. On success the path written
is printed on standard output (unless the page itself went there).
Otherwise one line on standard error says why, and nothing is written.
Exit status:
  0  the page was written (every page, with several photos)
  1  the photo cannot be used (missing, unreadable, damaged or incomplete,
     over the pixel limit, not a regular file), the output is the input or
     has nowhere to go, the scan gave no page (cancelled, the corners enclose no page
     or lie beyond any photo, the page would be too large, not enough memory, or a stage failed; the
     line names which), or the page or the path cannot be written; with
     several photos or --detect: any photo failed
  2  a malformed command line: an unknown option, a missing value, no
     input, or corners that are not eight finite numbers
)";

enum class CornersParse { Read, Malformed, TooLarge };

// Eight comma-separated numbers. A number no single-precision float holds
// (1e200) is well formed but lies beyond any photo: its own reason.
CornersParse parseCorners(const std::string& text, platform::Quad& corners, std::string* tooLarge)
{
    float values[8];
    const char* p = text.c_str();
    for (int i = 0; i < 8; ++i) {
        char* end = nullptr;
        errno = 0;
        values[i] = std::strtof(p, &end);
        if (end == p)
            return CornersParse::Malformed;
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
    if (*p != '\0')
        return CornersParse::Malformed;
    if (!tooLarge->empty())
        return CornersParse::TooLarge;
    for (size_t i = 0; i < 4; ++i)
        corners[i] = {values[2 * i], values[2 * i + 1]};
    return CornersParse::Read;
}

CommandLineRefusal malformed(const std::string& message)
{
    return {2, message};
}

} // namespace

std::string usageText()
{
    std::string usage = kUsage;
    usage.replace(usage.find("{limit}"), 7, std::to_string(platform::Image::kMaxPixels / 1'000'000));
    return usage;
}

ParsedCommandLine parseCommandLine(int argc, char** argv)
{
    ScanOptions options;
    std::string cornersText;
    bool haveCorners = false, detect = false, optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!isOption) {
            options.inputs.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            return ShowHelp{};
        } else if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else if (arg == "--detect") {
            detect = true;
        } else if (arg == "--corners" || arg == "--output" || arg == "--output-dir") {
            if (i + 1 >= argc)
                return malformed(arg + " needs a value");
            (arg == "--corners" ? cornersText : arg == "--output" ? options.output : options.outputDir) = argv[++i];
            haveCorners |= arg == "--corners";
        } else {
            return malformed("unknown option " + arg);
        }
    }
    if (options.inputs.empty())
        return malformed("no input photo given");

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
            return CommandLineRefusal{1, "--corners: " + tooLarge +
                                             " lies beyond any photo (corners are at most 3.4e38 in size)"};
        }
    }

    if (detect) {
        options.mode = ScanOptions::Mode::Detect;
    } else if (!options.outputDir.empty()) {
        if (!options.output.empty())
            return malformed("--output and --output-dir do not go together");
        options.mode = ScanOptions::Mode::Batch;
    } else if (options.inputs.size() > 1) {
        return malformed("several photos need --output-dir DIR");
    }
    return options;
}
