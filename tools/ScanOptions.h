#pragma once

#include "Classes/PageMode.h"
#include "Platform/Geometry.h"

#include <string>
#include <variant>
#include <vector>

// quillo-scan's command line, parsed before anything is read or written.

// Where the page's corners come from.
enum class CornerSource {
    Untouched, // 5% and 95% of each side, as an untouched overlay gives
    Given,     // --corners x0,y0,...
    Found,     // --corners auto: the page found by itself
};
// "untouched", "given" or "found", as a batch's manifest names them.
const char* cornerSourceName(CornerSource source);

// What the pages are written as.
enum class OutputFormat { Png, Pdf };

struct ScanOptions {
    enum class Mode {
        Single,   // one photo to one PNG page
        Batch,    // several photos into --output-dir, a file each
        Document, // one photo or several into one PDF
        Detect,   // print the corners found, write nothing
        Merge,    // join the shards' manifests in --merge-manifests DIR
    };
    Mode mode = Mode::Single;
    std::vector<std::string> inputs;
    // Single: the page's path, "-" for standard output, "" for the default;
    // Document: the PDF's path, never empty.
    std::string output;
    std::string outputDir; // Batch; Merge: the folder of the manifests
    // Batch: the manifest to skip what is done and record what is scanned
    // ("" for none, or DIR/manifest.K.jsonl by default with a shard).
    std::string manifest;
    std::string inputsList; // Batch: a file of more inputs, a path a line ("-": standard input)
    int shard = 0, shards = 0; // Batch: the shard-th (1-based) of `shards` parts; 0 for all
    OutputFormat format = OutputFormat::Png;
    PageMode pageMode = PageMode::Document;
    bool readText = true;          // PDF: the invisible text layer
    std::string languages = "eng"; // its languages
    CornerSource corners = CornerSource::Untouched;
    platform::Quad given{};
    bool verbose = false;
};

// What the command line asks for when it is not a scan: the help text, or
// a refusal with its exit status (2 for a malformed line) and one line.
struct ShowHelp {};
struct CommandLineRefusal {
    int status;
    std::string message;
};
using ParsedCommandLine = std::variant<ScanOptions, ShowHelp, CommandLineRefusal>;

ParsedCommandLine parseCommandLine(int argc, char** argv);

// The text of --help.
std::string usageText();
