#pragma once

// Shared by the analytics tests: a private Library and config folder per test,
// and a reader that walks a report field by field.

#include "Library/AnalyticsArchive.h"
#include "Library/AnalyticsSession.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Points the XDG folders at a fresh temporary folder, so every test starts
// with no analytics files and no user defaults.
class AnalyticsFolder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        qputenv("XDG_DATA_HOME", m_folder.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_folder.filePath("config").toUtf8());
    }

    static bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

    static Bytes read(const std::string& path) { return AnalyticsArchive::readFile(path).value_or(Bytes{}); }

    static void write(const std::string& path, const Bytes& bytes) { ASSERT_TRUE(AnalyticsArchive::writeFile(path, bytes)); }

    // The copies of `path` moved aside as unreadable.
    static QStringList asideCopiesOf(const std::string& path)
    {
        const QFileInfo info(QString::fromStdString(path));
        return info.dir().entryList({info.fileName() + ".corrupt-*"}, QDir::Files);
    }

    static std::vector<AnalyticsSession::Record> storedRecords()
    {
        std::vector<AnalyticsSession::Record> records;
        for (const auto& session : AnalyticsSession::savedSessions())
            records.push_back(session->record());
        return records;
    }

    QTemporaryDir m_folder;
};

// Walks a report; every read checks that the bytes are there.
class ReportReader {
public:
    explicit ReportReader(Bytes bytes)
        : m_bytes(std::move(bytes))
    {
    }

    std::uint64_t number(size_t length)
    {
        EXPECT_LE(m_position + length, m_bytes.size()) << "report ends early";
        std::uint64_t value = 0;
        for (size_t i = 0; i < length && m_position < m_bytes.size(); ++i)
            value = (value << 8) | m_bytes[m_position++];
        return value;
    }
    std::uint16_t ushort() { return static_cast<std::uint16_t>(number(2)); }
    std::int32_t int32() { return static_cast<std::int32_t>(number(4)); }
    std::int64_t int64() { return static_cast<std::int64_t>(number(8)); }
    double float64()
    {
        const std::uint64_t bits = number(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string string()
    {
        const size_t length = ushort();
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char>(number(1));
        return text;
    }
    bool atEnd() const { return m_position == m_bytes.size(); }

    struct Header {
        std::int64_t reportTime;
        std::string apiKey, appVersion, deviceIdentifier;
        std::int64_t initialTimestamp, currentStart;
        std::vector<std::pair<std::string, std::string>> properties;
    };
    struct Block {
        std::string appVersion;
        std::int64_t startTime, length;
        double latitude, longitude;
        std::vector<std::pair<std::string, std::int32_t>> events;
        std::uint16_t errorTotal;
        std::vector<std::vector<std::string>> errors; // name, message, exception text
    };

    Header header()
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ushort(), 2);
        Header h;
        h.reportTime = int64();
        h.apiKey = string();
        h.appVersion = string();
        h.deviceIdentifier = string();
        h.initialTimestamp = int64();
        h.currentStart = int64();
        for (std::uint16_t n = ushort(), i = 0; i < n; ++i) {
            std::string key = string();
            h.properties.emplace_back(key, string());
        }
        return h;
    }

    Block block()
    {
        Block b;
        b.appVersion = string();
        b.startTime = int64();
        b.length = int64();
        EXPECT_EQ(number(1), 1u);
        b.latitude = float64();
        b.longitude = float64();
        EXPECT_EQ(number(4), 0u);
        for (std::uint16_t n = ushort(), i = 0; i < n; ++i) {
            std::string name = string();
            b.events.emplace_back(name, int32());
        }
        b.errorTotal = ushort();
        for (std::uint16_t n = ushort(), i = 0; i < n; ++i) {
            int64();
            std::vector<std::string> texts;
            for (int j = 0; j < 3; ++j)
                texts.push_back(string());
            b.errors.push_back(texts);
        }
        return b;
    }

    // The header, then every block the session count announces.
    std::vector<Block> blocks()
    {
        header();
        std::vector<Block> all;
        for (std::uint16_t n = ushort(), i = 0; i < n; ++i)
            all.push_back(block());
        EXPECT_TRUE(atEnd());
        return all;
    }

private:
    Bytes m_bytes;
    size_t m_position = 0;
};
