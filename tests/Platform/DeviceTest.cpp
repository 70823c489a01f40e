/*
 * Tests the device facts: the per-user library folder under XDG_DATA_HOME, a UUID identifier that
 * is made once and kept in a file there, and its replacement when that file is garbled or is not a
 * regular file; it also checks the model and system version strings. The fixture points
 * XDG_DATA_HOME at a fresh temporary folder for each test and restores it afterwards, so no test
 * sees another test's identifier file.
 */
#include "Platform/Device.h"
#include "Platform/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points the per-user data folder at a temporary one for the test's life.
class DeviceFacts : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The value is saved before it is overwritten, so TearDown can put it back.
        m_saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_saved); }

    // The identifier's file sits directly in the library folder under this name.
    QString identifierFile() const { return QString::fromStdString(platform::libraryDirectory()) + "/deviceIdentifier"; }

    QTemporaryDir m_home;
    QByteArray m_saved;
};

TEST_F(DeviceFacts, LibraryFolderFollowsXdgDataHome)
{
    EXPECT_EQ(platform::libraryDirectory(), (m_home.path() + "/Quillo").toStdString());
}

TEST_F(DeviceFacts, IdentifierIsMadeOnceAndKept)
{
    const std::string first = platform::Device::uniqueIdentifier();
    // A string that does not parse as a UUID yields the null UUID, so a non-null result means the
    // identifier is well formed.
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(first)).isNull());
    // The second call must read back the stored value, not make a new one.
    EXPECT_EQ(platform::Device::uniqueIdentifier(), first);
    EXPECT_TRUE(QFile::exists(identifierFile()));
}

TEST_F(DeviceFacts, GarbledIdentifierFileIsReplaced)
{
    const std::string first = platform::Device::uniqueIdentifier();
    QFile file(identifierFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not an identifier\n");
    file.close();
    // Text that is no UUID must be replaced by a fresh identifier, which then stays the same on
    // later calls.
    const std::string second = platform::Device::uniqueIdentifier();
    EXPECT_NE(second, first);
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(second)).isNull());
    EXPECT_EQ(platform::Device::uniqueIdentifier(), second);
}

TEST(Device, ModelAndSystemVersionAreMachineFacts)
{
    const std::string model = platform::Device::model();
    EXPECT_GT(model.size(), 3u);
    // The length check comes first, so the last three characters exist.
    EXPECT_EQ(model.substr(model.size() - 3), " PC");
    EXPECT_FALSE(platform::Device::systemVersion().empty());
}

} // namespace

namespace {

// The identifier's file is the application's own: whatever stands in its
// place (a link to someone's file or to a device, a pipe) is moved aside,
// never read or written through, and the start never waits on it.
TEST_F(DeviceFacts, AnIdentifierFileThatIsNoFileIsMovedAsideUntouched)
{
    const QString elsewhere = m_home.filePath("elsewhere.txt");
    // Each case puts something other than a regular file where the identifier file belongs.
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a link to a text file", [&](const std::string& at) {
             QFile text(elsewhere);
             ASSERT_TRUE(text.open(QIODevice::WriteOnly));
             text.write("the user's text");
             text.close();
             // The link points at a file outside the library folder; its contents are checked
             // after all cases.
             ASSERT_EQ(::symlink(elsewhere.toLocal8Bit().constData(), at.c_str()), 0);
         }},
        {"a link to a device", [](const std::string& at) { ASSERT_EQ(::symlink("/dev/zero", at.c_str()), 0); }},
        {"a pipe", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = identifierFile().toStdString();
        // Recreating the folder and removing what the previous case left means each case starts
        // with only its own object in place.
        QDir().mkpath(QString::fromStdString(platform::libraryDirectory()));
        QFile::remove(identifierFile());
        c.make(path);
        // Opening a pipe for reading blocks until a writer appears, and reading /dev/zero never
        // reaches an end, so a call that returns at all shows neither was read.
        const std::string made = platform::Device::uniqueIdentifier();
        EXPECT_FALSE(QUuid::fromString(QString::fromStdString(made)).isNull());
        // The new identifier lives in a regular file, not behind a link.
        EXPECT_TRUE(QFileInfo(identifierFile()).isFile() && !QFileInfo(identifierFile()).isSymLink());
        EXPECT_EQ(platform::Device::uniqueIdentifier(), made);
    }
    QFile text(elsewhere);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), "the user's text");
    // One moved-aside entry per case; QDir::System is in the filter so that the moved pipe, which
    // is not a regular file, is counted too.
    EXPECT_EQ(QDir(QString::fromStdString(platform::libraryDirectory()))
                  .entryList({"deviceIdentifier.corrupt-*"}, QDir::Files | QDir::System)
                  .size(),
              3);
}

} // namespace
