#pragma once

#include <string>
#include <vector>

// Where quillo-scan puts pages.

// The page of `input`: its name with "-scan" and `extension` (".png" or
// ".pdf") in place of its extension ("-N-scan.png" for copy N > 1), in
// `folder`, or beside `input` when `folder` is empty. In the bytes the names
// were given in (a name need not be UTF-8).
std::string pageName(const std::string& input, const std::string& folder, int copy = 1,
                     const std::string& extension = ".png");

// True when `output` names the very file `input` is (also through a link).
bool isSameFile(const std::string& input, const std::string& output);

// The pages of a batch, one for each of `inputs`, in `folder`: never two
// the same, and never the name of an input photo, so no page replaces a
// photo or a page written earlier in the run. A photo whose usual name is
// taken gets the next free copy number, with a line in `notes` saying so.
std::vector<std::string> batchPageNames(const std::vector<std::string>& inputs, const std::string& folder,
                                        std::vector<std::string>* notes, const std::string& extension = ".png");
