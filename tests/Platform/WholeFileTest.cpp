#include "Platform/WholeFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using platform::ExistingEntry;
using platform::FileContent;

namespace {

class WholeFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    std::string path(const char* name) const { return QDir(m_folder.path()).filePath(name).toStdString(); }
    std::string folder() const { return m_folder.path().toStdString(); }

    // The names in the folder that start with a dot: what a write left behind.
    QStringList hiddenFiles() const
    {
        return QDir(m_folder.path()).entryList(QDir::Hidden | QDir::Files | QDir::System | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(QStringLiteral("^\\.")));
    }

    static void put(const std::string& path, const QByteArray& bytes)
    {
        std::string error;
        ASSERT_TRUE(platform::writeFileWhole(bytes, path, &error)) << error;
    }
    static QByteArray contentOf(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

private:
    QTemporaryDir m_folder;
};

// The application's own files: whatever stands at the name is replaced,
// never written through, and never waited on.
TEST_F(WholeFiles, ReplacingNeverWritesThroughWhatStandsAtTheName)
{
    const std::string elsewhere = path("elsewhere.txt");
    put(elsewhere, "the user's text");
    const std::string fifo = path("pipe-target");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        const char* name;
        const char* linksTo; // nullptr: a pipe at the name itself
    } cases[] = {
        {"link-to-file", "elsewhere.txt"},
        {"link-to-device", "/dev/null"},
        {"link-to-pipe", "pipe-target"},
        {"dangling-link", "nothing-here"},
        {"pipe", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = path(c.name);
        if (c.linksTo)
            ASSERT_EQ(::symlink(c.linksTo, at.c_str()), 0);
        else
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        std::string error;
        ASSERT_TRUE(platform::writeFileWhole("new content", at, &error, ExistingEntry::Replace)) << error;
        struct stat info {};
        ASSERT_EQ(::lstat(at.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "the name itself now holds a file";
        EXPECT_EQ(contentOf(at), "new content");
    }
    EXPECT_EQ(contentOf(elsewhere), "the user's text");
    struct stat device {};
    ASSERT_EQ(::stat("/dev/null", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(' ').toStdString();
}

// Outputs the user names: a device is written into, a pipe too, but a pipe
// nobody reads from fails at once instead of waiting for a reader.
TEST_F(WholeFiles, APipeNobodyReadsFromFailsAtOnce)
{
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(platform::writeFileWhole("page", fifo, &error));
    EXPECT_NE(error.find("nothing reads from the pipe"), std::string::npos) << error;

    // With a reader the page goes through.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(platform::writeFileWhole("page", fifo, &error)) << error;
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 4);
    ::close(reader);
    EXPECT_TRUE(platform::writeFileWhole("x", "/dev/null", &error)) << error;
}

// A write that cannot finish (the file size limit stands in for a full
// disk) leaves the old file exactly as it was, and nothing else.
TEST_F(WholeFiles, AFailedWriteLeavesTheOldFileAsItWas)
{
    const std::string target = path("sessions");
    put(target, "four stored sessions");
    const QByteArray large(64 * 1024, 'x');

    std::string replaceError, intoError;
    bool replaced = true, written = true;
    {
        const testsupport::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        replaced = platform::writeFileWhole(large, target, &replaceError, ExistingEntry::Replace);
        written = platform::writeFileWhole(large, path("new"), &intoError);
    }

    EXPECT_FALSE(replaced);
    EXPECT_NE(replaceError.find("File too large"), std::string::npos) << replaceError;
    EXPECT_FALSE(written);
    EXPECT_EQ(contentOf(target), "four stored sessions");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("new"))));
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(' ').toStdString();
}

// Where a file has to live under a hidden name while it is written, a
// termination signal removes it before the process ends.
TEST_F(WholeFiles, ASignalRemovesTheHiddenFileBeingWritten)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::installTemporaryFileCleanup();
            int error = 0;
            auto file = platform::PendingFile::create(folder(), ".quillo-page-", "half a page", &error,
                                                      platform::PendingFile::Naming::Hidden);
            if (!file)
                ::_exit(3);
            ::raise(signal);
            ::_exit(4); // not reached: the signal ends the child
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(' ').toStdString();
    }
}

// A hidden file left by a process killed outright is swept once it is old;
// a fresh one (another process writing now) and other names are kept.
TEST_F(WholeFiles, StaleHiddenFilesOfOurOwnAreSwept)
{
    const std::string stale = path(".Quillo-a1B2c3"), fresh = path(".Quillo-d4E5f6"), other = path(".Quillo-notes"),
                      photo = path("Quillo 2026-01-01 10.00.00.png");
    for (const std::string& p : {stale, fresh, other, photo})
        put(p, "bytes");
    const struct utimbuf hoursAgo = {::time(nullptr) - 7200, ::time(nullptr) - 7200};
    for (const std::string& p : {stale, other, photo})
        ASSERT_EQ(::utime(p.c_str(), &hoursAgo), 0);

    platform::sweepStaleTemporaryFiles(folder(), ".Quillo-");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(stale)));
    for (const std::string& kept : {fresh, other, photo})
        EXPECT_TRUE(QFile::exists(QString::fromStdString(kept))) << kept;
}

// Naming never replaces: a taken name is reported, and the file can be
// named again; an unnamed file never shows up under any name before.
TEST_F(WholeFiles, LinkingAPendingFileNeverReplacesAName)
{
    put(path("taken.png"), "the user's photo");
    for (const auto naming : {platform::PendingFile::Naming::UnnamedWherePossible,
                              platform::PendingFile::Naming::Hidden}) {
        int error = 0;
        auto file = platform::PendingFile::create(folder(), ".Quillo-", "page", &error, naming);
        ASSERT_TRUE(file) << std::strerror(error);
        EXPECT_EQ(file->linkAs(path("taken.png")), EEXIST);
        const std::string name = naming == platform::PendingFile::Naming::Hidden ? "hidden.png" : "unnamed.png";
        EXPECT_EQ(file->linkAs(path(name.c_str())), 0);
        EXPECT_EQ(contentOf(path(name.c_str())), "page");
    }
    EXPECT_EQ(contentOf(path("taken.png")), "the user's photo");
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(' ').toStdString();
}

// Only a regular file of a bounded size is read; a link, a pipe, a device
// or a folder is refused at once and nothing is read through it.
TEST_F(WholeFiles, OnlyBoundedRegularFilesAreRead)
{
    put(path("small"), "12345");
    put(path("large"), QByteArray(100, 'x'));
    ASSERT_EQ(::symlink("small", path("link").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", path("zeros").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    QDir(QString::fromStdString(folder())).mkdir(QStringLiteral("folder"));

    const struct {
        const char* name;
        FileContent::Status status;
        const char* says;
    } cases[] = {
        {"small", FileContent::Status::Read, ""},
        {"missing", FileContent::Status::Missing, "no such file"},
        {"large", FileContent::Status::TooLarge, "more than the 64"},
        {"link", FileContent::Status::NotRegular, "is a link"},
        {"zeros", FileContent::Status::NotRegular, "is a link"},
        {"pipe", FileContent::Status::NotRegular, "not a regular file"},
        {"folder", FileContent::Status::NotRegular, "is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileContent content = platform::readRegularFile(path(c.name), 64);
        EXPECT_EQ(content.status, c.status);
        EXPECT_NE(content.reason.find(c.says), std::string::npos) << content.reason;
        if (c.status == FileContent::Status::Read)
            EXPECT_EQ(content.bytes, "12345");
        else
            EXPECT_TRUE(content.bytes.isEmpty());
    }
    const FileContent device = platform::readRegularFile("/dev/zero", 64);
    EXPECT_EQ(device.status, FileContent::Status::NotRegular);
}

// Moving aside renames the entry itself, whatever it is, and never
// replaces what was moved aside before.
TEST_F(WholeFiles, MovingAsideKeepsEveryEarlierCopy)
{
    put(path("archive"), "first");
    const auto first = platform::moveAside(path("archive"));
    ASSERT_TRUE(first);
    ASSERT_EQ(::symlink("/dev/zero", path("archive").c_str()), 0);
    const auto second = platform::moveAside(path("archive"));
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(contentOf(*first), "first");
    struct stat info {};
    ASSERT_EQ(::lstat(second->c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_FALSE(platform::moveAside(path("nothing")));
}

} // namespace
