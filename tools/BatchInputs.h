#pragma once

#include <optional>
#include <string>
#include <vector>

// The photos of a batch: those named on the command line, then those listed
// in the file `list` (one path a line, "-" for standard input; empty lines
// are passed over, a line's closing '\r' dropped). Nothing, with the reason,
// when the list cannot be read.
std::optional<std::vector<std::string>> batchInputs(const std::vector<std::string>& named, const std::string& list,
                                                    std::string* error);

// The K-th (1-based) of N parts of `inputs`, which must be sorted and
// without repeats so that every machine given the same photos cuts them the
// same way: every N-th photo from the K-th, so slow and fast photos of one
// folder spread over all parts. The indices into `inputs`.
std::vector<size_t> shardOf(const std::vector<std::string>& inputs, int shard, int shards);
