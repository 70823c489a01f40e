#pragma once

#include "Platform/Geometry.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The record of a batch, one JSON object a line (JSON Lines), one line a
// photo scanned: what a rerun skips, and what a cluster's shards join.

struct ManifestEntry {
    std::string input;                     // the photo's path, as given
    std::string output;                    // the page's path
    std::optional<platform::Quad> corners; // in the upright photo's pixels; none when the photo never opened
    std::string cornersFrom;               // "found", "given" or "untouched"
    std::optional<float> confidence;       // of a page found
    std::string mode;                      // the page mode's name
    int pages = 0;                         // pages written: 1, or 0 on failure
    double seconds = 0;                    // the photo's whole time, from loading to the page written
    std::optional<std::string> failure;    // the reason, when no page was written

    bool operator==(const ManifestEntry&) const = default;
};

// The entry as one line of JSON (no newline), and back; nothing for a line
// that is no entry (a line cut short by a run killed as it wrote).
std::string manifestLine(const ManifestEntry& entry);
std::optional<ManifestEntry> parseManifestLine(const std::string& line);

// The last entry of each input in the manifest at `path`, by input; empty
// for a manifest that does not exist yet. Lines that are no entry are
// skipped. Nothing, with the reason, for a file that cannot be read.
std::optional<std::map<std::string, ManifestEntry>> readManifest(const std::string& path, std::string* error);

// Appends entries to a manifest, each line in one write, so two workers'
// lines never mix and a run killed at any moment leaves at most its last
// line cut short (which the next run, starting on a fresh line, skips).
class ManifestWriter {
public:
    static std::optional<ManifestWriter> open(const std::string& path, std::string* error);
    ManifestWriter(ManifestWriter&& other) noexcept;
    ManifestWriter& operator=(ManifestWriter&&) = delete;
    ManifestWriter(const ManifestWriter&) = delete;
    ManifestWriter& operator=(const ManifestWriter&) = delete;
    ~ManifestWriter();

    // Any thread. False with the reason when the line could not be written.
    bool append(const ManifestEntry& entry, std::string* error);

private:
    ManifestWriter(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd = -1;
    std::string m_path;
    std::mutex m_mutex;
};

// Joins the shards' manifests in `folder` (manifest.*.jsonl) into
// folder/manifest.jsonl, written whole, one line a photo sorted by input:
// a shard's last entry of a photo counts, and a page written wins over a
// failure where two shards saw the same photo. The entries written, or
// nothing with the reason (no shard's manifest there, one unreadable, the
// joined one not written).
std::optional<std::vector<ManifestEntry>> mergeManifests(const std::string& folder, std::string* error);
