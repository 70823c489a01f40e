/*
 * Checks that BigEndianWriter appends values most significant byte first and that BigEndianReader
 * reads the same values back. It also checks the reader's failures. Every failure raises
 * platform::Exception carrying the name given to the reader's constructor, and a reason made of
 * "Malformed ", the reader's description and the cause.
 */
#include "Library/BigEndianReader.h"
#include "Library/BigEndianWriter.h"
#include "Platform/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using W = BigEndianWriter;

TEST(BigEndianWriter, WritesMostSignificantByteFirstAndAppends)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> write;
        Bytes expected;
    };
    const Case cases[] = {
        {"true", [](Bytes& d) { W::appendBoolean(true, d); }, {0x01}},
        {"false", [](Bytes& d) { W::appendBoolean(false, d); }, {0x00}},
        {"ushort", [](Bytes& d) { W::appendUshort(0xabcd, d); }, {0xab, 0xcd}},
        {"negative int", [](Bytes& d) { W::appendInt(-2, d); }, {0xff, 0xff, 0xff, 0xfe}},
        {"float", [](Bytes& d) { W::appendFloat(1.0f, d); }, {0x3f, 0x80, 0x00, 0x00}},
        {"long", [](Bytes& d) { W::appendLong(0x0102030405060708, d); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"double", [](Bytes& d) { W::appendDouble(-2.0, d); }, {0xc0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The leading 0xee must survive, which shows each writer appends after existing bytes.
        Bytes data{0xee}; // writers append, never replace
        c.write(data);
        Bytes expected = c.expected;
        expected.insert(expected.begin(), 0xee);
        EXPECT_EQ(data, expected) << c.what;
    }
}

TEST(BigEndianReader, ReadsBackWhatTheWriterWrote)
{
    Bytes data;
    W::appendUshort(0xabcd, data);
    // The most negative int32 and 1e300 test sign and range at their limits.
    W::appendInt(std::numeric_limits<std::int32_t>::min(), data);
    W::appendLong(-3, data);
    W::appendFloat(-0.5f, data);
    W::appendDouble(1e300, data);
    // count(1) reads this int32 as an item count of at least one byte each: 2 items fit in the 2
    // bytes that follow.
    W::appendInt(2, data); // a count of two one-byte items
    data.push_back(7);
    data.push_back(8);

    BigEndianReader in(data, "TestException", "test data");
    EXPECT_EQ(in.ushort(), 0xabcd);
    EXPECT_EQ(in.int32(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(in.int64(), -3);
    EXPECT_EQ(in.float32(), -0.5f);
    EXPECT_EQ(in.float64(), 1e300);
    EXPECT_EQ(in.count(1), 2u);
    EXPECT_EQ(in.byte(), 7);
    EXPECT_EQ(in.remaining(), 1u);
    // end() raises while a byte remains but does not consume it: the byte is still read as 8.
    EXPECT_THROW(in.end(), platform::Exception);
    EXPECT_EQ(in.byte(), 8);
    EXPECT_NO_THROW(in.end());
}

TEST(BigEndianReader, MissingOrPromisedBytesRaiseTheOwnersException)
{
    struct Case {
        const char* what;
        Bytes data;
        std::function<void(BigEndianReader&)> read;
        std::string reason;
    };
    const Case cases[] = {
        {"a number past the end", {0x01, 0x02, 0x03}, [](BigEndianReader& in) { in.int32(); }, "it ends too early"},
        {"bytes past the end", {0x01}, [](BigEndianReader& in) { in.take(2); }, "it ends too early"},
        // Three items of at least two bytes cannot fit in the four that remain.
        {"a count beyond the data", {0, 0, 0, 3, 1, 2, 3, 4}, [](BigEndianReader& in) { in.count(2); },
         "a count exceeds the data"},
        {"bytes after the content", {0x01}, [](BigEndianReader& in) { in.end(); }, "bytes follow the content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "TestException" becomes the exception name, and "test data" gives the "Malformed test
        // data: " prefix of the reason.
        BigEndianReader in(c.data, "TestException", "test data");
        try {
            c.read(in);
            // Reached only if the read raised nothing.
            ADD_FAILURE() << "nothing raised";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.name(), "TestException");
            EXPECT_EQ(e.reason(), "Malformed test data: " + c.reason);
        }
    }
}

} // namespace
