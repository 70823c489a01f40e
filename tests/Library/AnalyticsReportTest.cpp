/*
 * Checks the byte layout AnalyticsReport writes. It covers one whole session block against a fixed
 * expected byte string, the separate writers for timestamps, texts and session lengths, the cap on
 * error entries, and a full report of header plus blocks. Expected bytes are written as hex text
 * and turned into Bytes by hex(). Other results are read back with ReportReader from the shared
 * test support.
 */
#include "AnalyticsTestSupport.h"

#include "Library/AnalyticsReport.h"
#include "Library/AnalyticsSession.h"
#include "Library/AnalyticsSessionStore.h"
#include "Platform/Device.h"
#include "Platform/Exception.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Reads two hex digits at a time and skips spaces and '|' separators, so expected bytes can be
// grouped by field. Every group must have an even number of digits.
Bytes hex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == '|') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// A fully filled, ended session 90.5 seconds long, with one event counted three times. Both tests
// that use it compare encodings built from it.
AnalyticsSession::Record exampleRecord()
{
    AnalyticsSession::Record record;
    record.appVersion = "1.2";
    record.startTime = platform::Date{1234567890.123};
    record.endTime = platform::Date{1234567890.123 + 90.5};
    record.latitude = 37.5;
    record.longitude = -122.25;
    record.events = {{"abc", 3}};
    return record;
}

TEST(AnalyticsReport, TheWorkedExampleEncodesToItsFiftySevenBytes)
{
    const Bytes expected = hex("00 03 31 2e 32 | 00 00 01 1f 71 fb 04 cb | 00 00 00 00 00 01 61 84 | 01 |"
                               "40 42 c0 00 00 00 00 00 | c0 5e 90 00 00 00 00 00 | 00 00 00 00 | 00 01 |"
                               "00 03 61 62 63 | 00 00 00 03 | 00 00 | 00 00");
    ASSERT_EQ(expected.size(), 57u);
    EXPECT_EQ(AnalyticsReport::sessionBlock(exampleRecord()), expected);

    // After a crash the same session has no end, and its length is -1.
    AnalyticsSession::Record crashed = exampleRecord();
    crashed.endTime.reset();
    crashed.crashed = true;
    Bytes withUnknownLength = expected;
    // Only the eight bytes from offset 13 up to 21 differ between the ended encoding and the
    // crashed one; the rest of the block is identical.
    std::fill(withUnknownLength.begin() + 13, withUnknownLength.begin() + 21, 0xff);
    EXPECT_EQ(AnalyticsReport::sessionBlock(crashed), withUnknownLength);
}

TEST(AnalyticsReport, TimestampsAndTextsHaveTheirOwnLayout)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> write;
        std::string expected;
    };
    const Case cases[] = {
        {"timestamp before 1970 cut toward zero", [](Bytes& d) { AnalyticsReport::appendTimestamp({-1.0005}, d); },
         "ff ff ff ff ff ff fc 18"},
        {"timestamp beyond 64 bits", [](Bytes& d) { AnalyticsReport::appendTimestamp({1e300}, d); },
         "7f ff ff ff ff ff ff ff"},
        {"absent text", [](Bytes& d) { AnalyticsReport::appendString(std::nullopt, d); }, "00 00"},
        {"UTF-8 bytes are counted", [](Bytes& d) { AnalyticsReport::appendString("a\xc3\xa9z", d); },
         "00 04 61 c3 a9 7a"},
    };
    for (const Case& c : cases) {
        Bytes data{0xee}; // writers append, never replace
        c.write(data);
        Bytes expected = hex(c.expected);
        expected.insert(expected.begin(), 0xee);
        EXPECT_EQ(data, expected) << c.what;
    }

    // 65534 one-byte characters plus one two-byte character make 65536 bytes, one more than a
    // two-byte length can count. Dropping one byte would split the last character, so it is
    // dropped whole, leaving 65534 bytes and the prefix 0xff 0xfe.
    const std::string longText = std::string(65534, 'a') + "\xc3\xa9"; // 65536 bytes, the last character cut whole
    Bytes data;
    AnalyticsReport::appendString(longText, data);
    ASSERT_EQ(data.size(), 2u + 65534u);
    EXPECT_EQ(data[0], 0xff);
    EXPECT_EQ(data[1], 0xfe);
}

TEST(AnalyticsReport, SessionLengthIsTruncatedClampedOrMinusOne)
{
    struct Case {
        std::optional<double> seconds;
        std::int32_t expected;
    };
    // Lengths are milliseconds cut toward zero, so 1.9999 seconds gives 1999. A billion seconds
    // overflows a 32-bit int and is clamped to its maximum, minus a billion is clamped to its
    // minimum, and a record with no end gives -1.
    const Case cases[] = {{std::nullopt, -1}, {1.9999, 1999}, {0, 0}, {1e9, 2147483647}, {-1e9, -2147483647 - 1}};
    for (const Case& c : cases) {
        AnalyticsSession::Record record;
        record.startTime = platform::Date{1000};
        if (c.seconds)
            record.endTime = platform::Date{1000 + *c.seconds};
        EXPECT_EQ(AnalyticsReport::sessionLength(record), c.expected);
    }
}

class AnalyticsReportFile : public AnalyticsFolder {};

TEST_F(AnalyticsReportFile, TwelveErrorsCarryTheTotalAndTenEntries)
{
    // Twelve errors go on a session that never ended. The block keeps the total of 12 but only the
    // first ten entries, E0 to E9, and its length is -1 because there is no end time. atEnd shows
    // the block used every byte.
    const auto session = AnalyticsSession::createWithAPIKey("KEY", "1.0", m_store);
    for (int i = 0; i < 12; ++i)
        session->recordError("E" + std::to_string(i), "message", std::runtime_error("reason"));

    ReportReader reader(AnalyticsReport::sessionBlock(session->record()));
    const ReportReader::Block block = reader.block();
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(block.length, -1);
    EXPECT_EQ(block.errorTotal, 12);
    ASSERT_EQ(block.errors.size(), 10u);
    EXPECT_EQ(block.errors[0], (std::vector<std::string>{"E0", "message", "std::runtime_error: reason"}));
    EXPECT_EQ(block.errors[9][0], "E9");
}

TEST_F(AnalyticsReportFile, AReportHoldsTheHeaderAndEveryBlockThatCanBeBuilt)
{
    const auto current = startSession("ABCDEFGHIJ0123456789");
    const AnalyticsReport::Record currentRecord = current->record();
    const platform::Date initial = m_store->initialTimestamp();
    int skipped = 0;
    const auto build = [&](const std::vector<AnalyticsReport::Record>& sessions) {
        // The callback is how build reports a session it could not encode, so counting its calls
        // gives the number skipped.
        return AnalyticsReport::build(currentRecord, initial, sessions, [&](std::exception_ptr) { ++skipped; });
    };

    // An empty list: the header, then the count 0 and nothing else.
    ReportReader empty(build({}));
    const ReportReader::Header header = empty.header();
    EXPECT_EQ(empty.ushort(), 0);
    EXPECT_TRUE(empty.atEnd());
    EXPECT_EQ(header.apiKey, "ABCDEFGHIJ0123456789");
    EXPECT_EQ(header.appVersion, current->appVersion());
    EXPECT_EQ(header.deviceIdentifier, "IPHONE" + platform::Device::uniqueIdentifier());
    EXPECT_EQ(header.currentStart, static_cast<std::int64_t>(current->startTime().secondsSince1970 * 1000.0));
    EXPECT_EQ(header.initialTimestamp, static_cast<std::int64_t>(initial.secondsSince1970 * 1000.0));
    EXPECT_GE(header.reportTime, header.currentStart);
    ASSERT_EQ(header.properties.size(), 2u);
    EXPECT_EQ(header.properties[0].first, "device.model");
    EXPECT_EQ(header.properties[1].first, "device.os.version");

    // A session whose error entry was recorded without a message cannot be
    // encoded; it is left out and the count covers the others only.
    auto broken = exampleRecord();
    broken.errors.push_back({platform::Date{1}, {"name only"}});
    broken.errorCount = 1;
    auto second = exampleRecord();
    second.appVersion = "2.0";
    const std::vector<AnalyticsReport::Record> list = {exampleRecord(), broken, second};
    EXPECT_THROW(AnalyticsReport::sessionBlock(list[1]), platform::Exception);
    ReportReader report(build(list));
    const auto blocks = report.blocks();
    // build leaves out the broken middle record, calls the callback once, and keeps the other two
    // in their original order.
    EXPECT_EQ(skipped, 1);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].appVersion, "1.2");
    EXPECT_EQ(blocks[1].appVersion, "2.0");
}

} // namespace
