/*
 * Gathers a batch's photo paths from the command line and from a list file or standard input, and
 * cuts the gathered list into strided shards by index.
 */
#include "tools/BatchInputs.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

std::optional<std::vector<std::string>> batchInputs(const std::vector<std::string>& named, const std::string& list,
                                                    std::string* error)
{
    std::vector<std::string> inputs = named;
    if (list.empty())
        return inputs;
    std::ifstream file;
    if (list != "-") {
        file.open(list);
        if (!file) {
            *error = list + ": the list of photos cannot be read (" + std::strerror(errno) + ")";
            return std::nullopt;
        }
    }
    std::istream& in = list == "-" ? std::cin : file;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            inputs.push_back(line);
    }
    // Only bad() counts as a failure, because getline ending at end of file is the normal way the
    // loop stops.
    if (in.bad()) {
        *error = list + ": the list of photos could not be read to its end";
        return std::nullopt;
    }
    return inputs;
}

std::vector<size_t> shardOf(const std::vector<std::string>& inputs, int shard, int shards)
{
    std::vector<size_t> part;
    // Shard 2 of 3 over seven inputs starts at index 1 and steps by 3, giving indices 1 and 4.
    for (size_t i = size_t(shard - 1); i < inputs.size(); i += size_t(shards))
        part.push_back(i);
    return part;
}
