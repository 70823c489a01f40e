#pragma once

#include "Library/Forward.h"

#include <cstdint>

// Appends numbers to a byte buffer, most significant byte first. The report
// and the on-disk archive both lay out their numbers through it, so the two
// formats cannot disagree about byte order.
class BigEndianWriter {
public:
    BigEndianWriter() = delete;

    // One byte: 1 for true, 0 for false.
    static void appendBoolean(bool value, Bytes& data);
    static void appendUshort(std::uint16_t value, Bytes& data);
    static void appendInt(std::int32_t value, Bytes& data);
    // The IEEE 754 bits of the value.
    static void appendFloat(float value, Bytes& data);
    static void appendLong(std::int64_t value, Bytes& data);
    // The IEEE 754 bits of the value.
    static void appendDouble(double value, Bytes& data);
};
