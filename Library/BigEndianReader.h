#pragma once

#include "Library/Forward.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads numbers, most significant byte first, from a byte range it never
// leaves. Every read checks that its bytes are there; whatever is missing or
// malformed raises platform::Exception with the name the owner chose, so each
// format reports its own kind of failure.
//
// The reader borrows the bytes: they must outlive it.
class BigEndianReader {
public:
    // Failures raise an exception named `failureName` whose reason starts
    // with "Malformed <content>: ".
    BigEndianReader(const Bytes& bytes, std::string failureName, std::string content);

    size_t remaining() const { return m_size - m_position; }

    // The next `length` bytes, skipped over.
    const std::uint8_t* take(size_t length);
    std::uint8_t byte() { return *take(1); }
    std::uint16_t ushort() { return static_cast<std::uint16_t>(unsignedNumber(2)); }
    std::uint32_t uint32() { return static_cast<std::uint32_t>(unsignedNumber(4)); }
    std::int32_t int32() { return static_cast<std::int32_t>(uint32()); }
    std::int64_t int64() { return static_cast<std::int64_t>(unsignedNumber(8)); }
    float float32();
    double float64();
    // A 32-bit count of items that each take at least `smallest` bytes; one
    // that promises more items than the remaining bytes could hold raises, so
    // no caller allocates for data that is not there.
    std::uint32_t count(size_t smallest);
    // Raises unless every byte has been read.
    void end() const;

    // Raises the owner's exception with `what` as the reason's tail.
    [[noreturn]] void fail(const std::string& what) const;

private:
    std::uint64_t unsignedNumber(size_t length);

    const std::uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    std::string m_failureName;
    std::string m_content;
};
