/*
 * Writes files so that they appear whole or not at all, and reads files only when they are regular
 * files within a size limit. A write goes through a PendingFile: create() writes and flushes an
 * unnamed O_TMPFILE file or, failing that, one under a hidden name, and linkAs() or replace() then
 * gives it its final name and syncs the folder. Hidden names are also kept in a fixed table of
 * slots shared with a signal handler, so SIGINT, SIGTERM, SIGHUP or SIGQUIT remove them before the
 * process ends. sweepStaleTemporaryFiles removes hidden files left by a process that could not run
 * the handler.
 */
#include "Platform/WholeFile.h"

#include <QDateTime>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

std::string reasonOf(int error)
{
    return std::strerror(error);
}

// The process's file creation mask, read without setting it (setting it to
// read it back would race with other threads creating files).
mode_t fileCreationMask()
{
    // Reading /proc leaves the mask unchanged; when it cannot be read or parsed, 022 is assumed.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 022;
    char text[4096];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return 022;
    text[got] = '\0';
    // The leading newline makes this match only a line that starts with "Umask:"; the seven
    // characters are skipped and the octal value is parsed, so "Umask:\t0022" gives 022.
    const char* line = std::strstr(text, "\nUmask:");
    unsigned mask = 0;
    if (!line || std::sscanf(line + 7, "%o", &mask) != 1)
        return 022;
    return mode_t(mask);
}

// Hidden names being written, for the signal handler to remove. Slots are
// claimed with a compare-and-swap and published only once the name is
// complete, so the handler reads whole names and never takes a lock.
constexpr int kSlotFree = 0, kSlotClaimed = 1, kSlotPublished = 2;
struct InFlightName {
    std::atomic<int> state{kSlotFree};
    // The path is fixed-size storage, so the signal handler never has to allocate or follow a
    // pointer to read it.
    char path[PATH_MAX];
};
std::array<InFlightName, 16> inFlightNames;

// The slot now holding `path`, or -1 when all are taken (the write goes on;
// only a signal at that moment would leave the file for the sweep).
int registerInFlight(const std::string& path)
{
    // A path that would not fit with its terminating null is not registered; the write still goes
    // on.
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < int(inFlightNames.size()); ++i) {
        int expected = kSlotFree;
        // A claimed slot is not yet published, so the handler ignores it while memcpy is still
        // filling in the name.
        if (inFlightNames[size_t(i)].state.compare_exchange_strong(expected, kSlotClaimed)) {
            std::memcpy(inFlightNames[size_t(i)].path, path.c_str(), path.size() + 1);
            inFlightNames[size_t(i)].state.store(kSlotPublished);
            return i;
        }
    }
    return -1;
}

void unregisterInFlight(int slot)
{
    if (slot >= 0)
        inFlightNames[size_t(slot)].state.store(kSlotFree);
}

extern "C" void removeInFlightAndReraise(int signal)
{
    for (InFlightName& name : inFlightNames) {
        // The handler only loads atomics and calls unlink, so it takes no lock that the
        // interrupted thread might already hold.
        if (name.state.load() == kSlotPublished)
            ::unlink(name.path);
    }
    // Ends the process as the signal would have, with its status.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// A hidden name in `folder` that nothing has, made and opened exclusively.
int createNamed(const std::string& folder, const std::string& prefix, std::string* path, int* error)
{
    *path = folder + "/" + prefix + "XXXXXX";
    // The six Xs become six characters, which is the length sweepStaleTemporaryFiles looks for
    // after the prefix.
    const int fd = ::mkostemp(path->data(), O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // mkostemp makes the file private to its owner.
    ::fchmod(fd, 0666 & ~fileCreationMask());
    return fd;
}

bool unnamedFilesWork()
{
    // Naming an unnamed file goes through its /proc entry.
    static const bool procThere = ::access("/proc/self/fd", X_OK) == 0;
    return procThere;
}

void syncFolder(const std::string& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

std::optional<PendingFile> PendingFile::create(const std::string& folder, const std::string& prefix,
                                               const QByteArray& bytes, int* error, Naming naming)
{
    std::string named;
    int fd = -1;
    if (naming == Naming::UnnamedWherePossible && unnamedFilesWork()) {
        // EOPNOTSUPP, EISDIR and EINVAL are taken to mean unnamed files cannot be made here, so
        // the code falls back to a hidden name below. Any other error, such as a missing folder,
        // is returned as it is.
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            *error = errno;
            return std::nullopt;
        }
    }
    // The file system has no unnamed files: a hidden name, removed on failure
    // and on a termination signal.
    if (fd < 0 && (fd = createNamed(folder, prefix, &named, error)) < 0)
        return std::nullopt;

    // The object exists before the write, so a failed write or fsync returns nullopt and its
    // destructor unlinks the hidden name and closes the descriptor.
    PendingFile file(fd, folder, prefix, named);
    bool ok = writeAll(fd, bytes, error);
    // fsync before naming means that once the name appears, the bytes behind it are already on
    // disk.
    if (ok && ::fsync(fd) != 0) {
        *error = errno;
        ok = false;
    }
    if (!ok)
        return std::nullopt; // the destructor removes it
    return file;
}

PendingFile::PendingFile(int fd, std::string folder, std::string prefix, std::string namedPath)
    : m_fd(fd)
    , m_folder(std::move(folder))
    , m_prefix(std::move(prefix))
    , m_namedPath(std::move(namedPath))
{
    if (!m_namedPath.empty())
        m_slot = registerInFlight(m_namedPath);
}

// The source is left with fd -1, an empty name and slot -1, so its destructor neither closes,
// unlinks nor frees anything that now belongs to this object.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_folder(std::move(other.m_folder))
    , m_prefix(std::move(other.m_prefix))
    , m_namedPath(std::exchange(other.m_namedPath, {}))
    , m_slot(std::exchange(other.m_slot, -1))
{
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        // Whatever this object held is removed and closed first; otherwise its hidden file and
        // slot would be lost.
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_folder = std::move(other.m_folder);
        m_prefix = std::move(other.m_prefix);
        m_namedPath = std::exchange(other.m_namedPath, {});
        m_slot = std::exchange(other.m_slot, -1);
    }
    return *this;
}

PendingFile::~PendingFile()
{
    release();
}

void PendingFile::release()
{
    // The name is unlinked before its slot is freed. A signal arriving in between then finds the
    // name already gone, and the failed unlink does no harm.
    if (!m_namedPath.empty()) {
        ::unlink(m_namedPath.c_str());
        m_namedPath.clear();
    }
    unregisterInFlight(std::exchange(m_slot, -1));
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

int PendingFile::linkUnnamed(const std::string& path) const
{
    // Linking the /proc fd entry with AT_SYMLINK_FOLLOW gives the open unnamed file a name; link()
    // fails with EEXIST when the target is taken.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int PendingFile::linkAs(const std::string& path)
{
    if (m_fd < 0)
        return EBADF;
    int result = 0;
    if (m_namedPath.empty()) {
        result = linkUnnamed(path);
    } else if (::link(m_namedPath.c_str(), path.c_str()) != 0) {
        result = errno;
    } else {
        ::unlink(m_namedPath.c_str());
        m_namedPath.clear();
    }
    if (result != 0)
        return result;
    // With the hidden name already cleared, release() only frees the slot and closes the
    // descriptor.
    release();
    // Syncing the folder makes the new directory entry durable as well as the bytes.
    syncFolder(folderOf(path));
    return 0;
}

int PendingFile::replace(const std::string& path)
{
    if (m_fd < 0)
        return EBADF;
    // rename() replaces in one step but needs a name to start from: an
    // unnamed file gets a hidden one for the moment between.
    if (m_namedPath.empty()) {
        // Each candidate is the prefix plus six hex digits (mixed & 0xffffff printed as %06x), the
        // same shape the sweep removes. A taken name is retried, for at most 102 attempts.
        for (int attempt = 0; m_namedPath.empty(); ++attempt) {
            static std::atomic<unsigned> counter{0};
            const unsigned mixed = unsigned(::getpid()) * 2654435761u + counter++ * 40503u + unsigned(::time(nullptr));
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%06x", mixed & 0xffffffu);
            std::string candidate = m_folder + "/" + m_prefix + suffix;
            // The slot is registered before the name exists on disk, so there is no moment when
            // the file exists but the signal handler does not know it.
            const int slot = registerInFlight(candidate);
            const int result = linkUnnamed(candidate);
            if (result == 0) {
                m_namedPath = std::move(candidate);
                m_slot = slot;
            } else {
                unregisterInFlight(slot);
                if (result != EEXIST || attempt > 100)
                    return result;
            }
        }
    }
    // rename() replaces the target entry in one step, so a reader sees either the old file or the
    // new one.
    if (::rename(m_namedPath.c_str(), path.c_str()) != 0)
        return errno; // the destructor removes the hidden name
    // After the rename the hidden name no longer exists, so release() must not unlink it; it only
    // frees the slot and closes the descriptor.
    m_namedPath.clear();
    release();
    syncFolder(folderOf(path));
    return 0;
}

bool writeAll(int fd, const QByteArray& bytes, int* error)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            // An interrupted write is retried. Any other error, including EAGAIN on a non-blocking
            // descriptor, fails with that errno.
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        // Short writes advance through the buffer until every byte is written.
        data += written;
        left -= written;
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // Examples: "a/b" gives "a", "/x" gives "/", and "x" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> makeFolders(const std::string& path)
{
    auto failure = [&](int error) { return "cannot create the folder " + path + ": " + reasonOf(error); };
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::nullopt : std::optional(failure(ENOTDIR));
    const auto slash = path.find_last_of('/');
    // For "a/b/c" this recurses to "a/b" and then "a" before making each level. slash > 0 stops
    // "/x" from recursing into an empty path.
    if (slash != std::string::npos && slash > 0) {
        if (auto error = makeFolders(path.substr(0, slash)))
            return error;
    }
    // EEXIST is accepted because another process may create the folder between the stat and the
    // mkdir.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        return failure(errno);
    return std::nullopt;
}

bool writeFileWhole(const QByteArray& bytes, const std::string& path, std::string* error, ExistingEntry existing,
                    const std::string& prefix)
{
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = path + ": " + reason;
        return false;
    };

    struct stat info {};
    // WriteInto uses stat and so follows a link to what it points at. Replace uses lstat, so a
    // link is seen as a link and gets replaced.
    const int found = existing == ExistingEntry::WriteInto ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (found == 0 && S_ISDIR(info.st_mode))
        return fail("is a folder; give a file name");
    if (found == 0 && existing == ExistingEntry::WriteInto && !S_ISREG(info.st_mode)) {
        // Without waiting: a pipe nobody reads from fails at once (ENXIO)
        // rather than holding the run until someone comes.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENXIO)
                return fail("could not be written (nothing reads from the pipe)");
            return fail("could not be opened (" + reasonOf(errno) + ")");
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        int writeError = 0;
        const bool ok = writeAll(fd, bytes, &writeError);
        ::close(fd);
        return ok || fail("could not be written (" + reasonOf(writeError) + ")");
    }

    const std::string folder = folderOf(path);
    int writeError = 0;
    std::optional<PendingFile> file = PendingFile::create(folder, prefix, bytes, &writeError);
    if (!file) {
        // ENOENT and ENOTDIR from creating the temporary file mean the target's folder is missing,
        // so the message names the folder.
        return fail(writeError == ENOENT || writeError == ENOTDIR ? "the folder " + folder + " does not exist"
                                                                  : "could not be written (" + reasonOf(writeError) + ")");
    }
    if (const int result = file->replace(path); result != 0)
        return fail("could not be written (" + reasonOf(result) + ")");
    return true;
}

void sweepStaleTemporaryFiles(const std::string& folder, const std::string& prefix)
{
    constexpr time_t kStaleSeconds = 3600;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names of exactly the prefix plus six characters are considered, which is what
        // mkostemp and replace() produce.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW checks the entry itself, so a link is never removed, nor is what it
        // points at.
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            now - info.st_mtime > kStaleSeconds)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void installTemporaryFileCleanup()
{
    struct sigaction action {};
    action.sa_handler = removeInFlightAndReraise;
    // No signals are masked and no flags are set, so each of the four signals is handled this way
    // until the handler resets it.
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(signal, &action, nullptr);
}

FileContent readRegularFile(const std::string& path, qint64 limit)
{
    FileContent content;
    auto fail = [&](FileContent::Status status, const std::string& reason) {
        content.status = status;
        content.bytes.clear();
        content.reason = path + ": " + reason;
        return content;
    };
    // No link is followed and no pipe waited on: the file must be the
    // regular file it claims to be.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT)
            return fail(FileContent::Status::Missing, "no such file");
        if (e == ELOOP)
            return fail(FileContent::Status::NotRegular, "is a link, not a file");
        if (e == ENXIO)
            return fail(FileContent::Status::NotRegular, "is not a regular file");
        return fail(FileContent::Status::Unreadable, "cannot be opened (" + reasonOf(e) + ")");
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(FileContent::Status::Unreadable, "cannot be read (" + reasonOf(e) + ")");
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(FileContent::Status::NotRegular,
                    S_ISDIR(info.st_mode) ? "is a folder, not a file" : "is not a regular file (a pipe or a device)");
    }
    if (info.st_size > limit) {
        ::close(fd);
        return fail(FileContent::Status::TooLarge, "holds " + std::to_string(info.st_size) + " bytes, more than the " +
                                                       std::to_string(limit) + " it may");
    }
    // The size may change under us: read to the end, but never past the limit.
    content.bytes.resize(qsizetype(info.st_size));
    qint64 have = 0;
    while (true) {
        if (have == content.bytes.size()) {
            if (have > limit)
                break;
            // Growing to at most limit + 1 bytes is just enough to detect a file past the limit
            // without reading more of it.
            content.bytes.resize(qsizetype(std::min<qint64>(limit + 1, have + 4096)));
        }
        const ssize_t got = ::read(fd, content.bytes.data() + have, size_t(content.bytes.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int e = errno;
            ::close(fd);
            return fail(FileContent::Status::Unreadable, "cannot be read (" + reasonOf(e) + ")");
        }
        if (got == 0)
            break;
        have += got;
    }
    ::close(fd);
    if (have > limit)
        return fail(FileContent::Status::TooLarge, "holds more than the " + std::to_string(limit) + " bytes it may");
    content.bytes.resize(qsizetype(have));
    content.status = FileContent::Status::Read;
    return content;
}

std::optional<std::string> moveAside(const std::string& path)
{
    const std::string stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmss.zzz")).toStdString();
    const std::string base = path + ".corrupt-" + stamp;
    // Two unreadable files found within one millisecond still get two names.
    for (int n = 0; n < 1000; ++n) {
        const std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
        struct stat info {};
        if (::lstat(aside.c_str(), &info) == 0)
            continue;
        // A failed rename returns nothing at once, without trying further names.
        if (::rename(path.c_str(), aside.c_str()) == 0)
            return aside;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace platform
