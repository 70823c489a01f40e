#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <sys/types.h>

// Whole files: written so that they appear whole or not at all, and read
// only when they are what they claim to be. Every writer of the system goes
// through here (pages, the album, the application's own data), so a failed
// write, a full disk or a signal never leaves a torn or empty file behind.
namespace platform {

// A file written and flushed to disk that has no name yet. On Linux it is an
// unnamed file (O_TMPFILE) until it is given one, so a process killed at any
// moment leaves nothing behind. Where the file system refuses unnamed files,
// it lives under a hidden name "<prefix>XXXXXX" in the folder, which a
// termination signal removes (see installTemporaryFileCleanup) and which a
// later sweep removes when the process died without a word (SIGKILL).
// Move-only; destroying one that was never named removes it.
class PendingFile {
public:
    enum class Naming {
        UnnamedWherePossible,
        Hidden, // always under a hidden name: what a file system without unnamed files gets
    };

    // Writes all of `bytes` into a new file in `folder`, with the permissions
    // any new file of the user's gets, and flushes it to disk. On failure,
    // nothing, with the errno of the failure in `error`, and no file left.
    static std::optional<PendingFile> create(const std::string& folder, const std::string& prefix,
                                             const QByteArray& bytes, int* error,
                                             Naming naming = Naming::UnnamedWherePossible);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // Gives the file the name `path`, which must not exist: 0 when done,
    // EEXIST when the name is taken (nothing is replaced, the file can be
    // named again), another errno otherwise.
    int linkAs(const std::string& path);
    // Gives the file the name `path`, replacing in one step whatever has the
    // name (a file, a link, a device's entry: never what a link points at).
    // 0 when done, the errno otherwise.
    int replace(const std::string& path);

private:
    PendingFile(int fd, std::string folder, std::string prefix, std::string namedPath);
    int linkUnnamed(const std::string& path) const;
    void release();

    int m_fd = -1;
    std::string m_folder;
    std::string m_prefix;
    // The hidden name, when the file system gave no unnamed file, or for the
    // moment before a replacing rename.
    std::string m_namedPath;
    // Where the hidden name is registered for removal on a signal.
    int m_slot = -1;
};

// What happens to a name that exists and is not a regular file.
enum class ExistingEntry {
    // A device or a pipe is written into, a link is followed: outputs the user
    // names, such as /dev/stdout or a pipe a reader waits on.
    WriteInto,
    // The name itself is replaced, whatever it is (a link, a device, a pipe);
    // nothing it points at is touched: the application's own files.
    Replace,
};

// Writes `bytes` to `path` (its bytes as given, whatever their encoding):
// a file is replaced whole or not at all, through a PendingFile whose
// hidden name starts with `prefix`. A pipe nobody reads from fails at once
// instead of waiting for a reader. Returns false and fills `error` with one
// line naming the path on failure; the old file is then as it was.
bool writeFileWhole(const QByteArray& bytes, const std::string& path, std::string* error,
                    ExistingEntry existing = ExistingEntry::WriteInto, const std::string& prefix = ".quillo-page-");

// Writes all of `bytes` to the open file `fd`, retrying short writes; false
// with the errno of the failure in `error` otherwise.
bool writeAll(int fd, const QByteArray& bytes, int* error);

// Creates `path` and its missing parents; on failure the reason, naming the
// folder that could not be made.
std::optional<std::string> makeFolders(const std::string& path);

// The folder part of a path, as the bytes it was given in ("." for none).
std::string folderOf(const std::string& path);

// Removes hidden temporary files "<prefix>XXXXXX" in `folder` older than an
// hour: what a process killed while it wrote under a hidden name left. A
// write in progress is never that old. Links and folders are left alone.
void sweepStaleTemporaryFiles(const std::string& folder, const std::string& prefix);

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT first remove the hidden
// temporary files being written, then end the process as they would have.
// For programs without handlers of their own (the command-line tool).
void installTemporaryFileCleanup();

// The content of the regular file at `path`, read whole.
struct FileContent {
    enum class Status {
        Read,
        Missing,
        NotRegular, // a link, a device, a pipe, a folder: never opened through, never waited on
        TooLarge,   // more than the limit the caller gave
        Unreadable,
    };
    Status status = Status::Missing;
    QByteArray bytes;
    std::string reason; // one line for anything but Read and Missing
};

// Reads the file at `path` when it is a regular file (a link at the last
// component is not followed) of at most `limit` bytes. Never blocks on a pipe
// and never reads without bound.
FileContent readRegularFile(const std::string& path, qint64 limit);

// Renames whatever is at `path` (a file, a link, a pipe's or device's entry)
// to "<path>.corrupt-<time>" in the same folder, so it is kept but no longer
// in the way: the new path, or nothing when it cannot be moved.
std::optional<std::string> moveAside(const std::string& path);

} // namespace platform
