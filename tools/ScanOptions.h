#pragma once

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

struct ScanOptions {
    enum class Mode {
        Single, // one photo to one page
        Batch,  // several photos into --output-dir
        Detect, // print the corners found, write nothing
    };
    Mode mode = Mode::Single;
    std::vector<std::string> inputs;
    std::string output;    // Single: the page's path, "-" for standard output, "" for the default
    std::string outputDir; // Batch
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
