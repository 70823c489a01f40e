#include "Platform/Device.h"
#include "Platform/StandardPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Points the per-user data folder at a temporary one for the test's life.
class DeviceFacts : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_saved); }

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
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(first)).isNull());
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
    const std::string second = platform::Device::uniqueIdentifier();
    EXPECT_NE(second, first);
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(second)).isNull());
    EXPECT_EQ(platform::Device::uniqueIdentifier(), second);
}

TEST(Device, ModelAndSystemVersionAreMachineFacts)
{
    const std::string model = platform::Device::model();
    EXPECT_GT(model.size(), 3u);
    EXPECT_EQ(model.substr(model.size() - 3), " PC");
    EXPECT_FALSE(platform::Device::systemVersion().empty());
}

} // namespace
