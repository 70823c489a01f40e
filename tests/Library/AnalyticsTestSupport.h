#pragma once

// Shared by the analytics tests: a private Library and config folder per test
// with a store on it, and a reader that walks a report field by field.

#include "Library/AnalyticsArchive.h"
#include "Library/AnalyticsSession.h"
#include "Library/AnalyticsSessionStore.h"
#include "Library/BigEndianReader.h"
#include "Platform/StandardPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Points the XDG folders at a fresh temporary folder, so every test starts
// with no analytics files and no user defaults, and opens a store on the
// folder the application would use.
class AnalyticsFolder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        qputenv("XDG_DATA_HOME", m_folder.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_folder.filePath("config").toUtf8());
        m_store = std::make_shared<AnalyticsSessionStore>(platform::libraryDirectory());
    }

    // What a launch does before anything is recorded: stores the session the
    // previous run left and opens this run's.
    std::shared_ptr<AnalyticsSession> startSession(const std::string& apiKey = "KEY") const
    {
        m_store->storeLeftoverSession();
        return AnalyticsSession::createWithAPIKey(apiKey, "1.0", m_store);
    }

    static bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

    static Bytes read(const std::string& path) { return AnalyticsArchive::readFile(path).value_or(Bytes{}); }

    static void write(const std::string& path, const Bytes& bytes) { ASSERT_TRUE(AnalyticsArchive::writeFile(path, bytes)); }

    // The copies of `path` moved aside as unreadable.
    static QStringList asideCopiesOf(const std::string& path)
    {
        const QFileInfo info(QString::fromStdString(path));
        return info.dir().entryList({info.fileName() + ".corrupt-*"}, QDir::Files | QDir::System);
    }

    std::vector<AnalyticsSession::Record> storedRecords() const { return m_store->savedSessions(); }

    QTemporaryDir m_folder;
    std::shared_ptr<AnalyticsSessionStore> m_store;
};

// Walks a report; a report that ends early or runs on raises.
class ReportReader {
public:
    explicit ReportReader(Bytes bytes)
        : m_bytes(std::move(bytes))
        , m_in(m_bytes, "ReportReader", "report")
    {
    }
    // The reader borrows m_bytes, so a copy would read another object's bytes.
    ReportReader(const ReportReader&) = delete;
    ReportReader& operator=(const ReportReader&) = delete;

    std::uint8_t byte() { return m_in.byte(); }
    std::uint16_t ushort() { return m_in.ushort(); }
    std::int32_t int32() { return m_in.int32(); }
    std::int64_t int64() { return m_in.int64(); }
    double float64() { return m_in.float64(); }
    std::string string()
    {
        const size_t length = ushort();
        const auto* start = reinterpret_cast<const char*>(m_in.take(length));
        return std::string(start, length);
    }
    bool atEnd() const { return m_in.remaining() == 0; }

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
        EXPECT_EQ(byte(), 1u);
        b.latitude = float64();
        b.longitude = float64();
        EXPECT_EQ(int32(), 0);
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
    BigEndianReader m_in;
};
