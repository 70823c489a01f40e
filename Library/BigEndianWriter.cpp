/*
 * Lays out every number through one shifting loop, so each width writes most significant byte
 * first. Signed values and floats are first turned into unsigned integers of the same width, which
 * keeps their exact bits.
 */
#include "Library/BigEndianWriter.h"

#include <bit>

namespace {

// Every width goes through this one loop, so they all agree on byte order.
template <typename Unsigned>
void appendBits(Unsigned bits, Bytes& data)
{
    // For a 16-bit value 0x0102 the shifts are 8 then 0, which appends 01 then 02.
    for (int shift = static_cast<int>(sizeof(Unsigned)) * 8 - 8; shift >= 0; shift -= 8)
        data.push_back(static_cast<std::uint8_t>(bits >> shift));
}

} // namespace

void BigEndianWriter::appendBoolean(bool value, Bytes& data)
{
    data.push_back(value ? 0x01 : 0x00);
}

void BigEndianWriter::appendUshort(std::uint16_t value, Bytes& data)
{
    appendBits(value, data);
}

void BigEndianWriter::appendInt(std::int32_t value, Bytes& data)
{
    // The unsigned cast keeps the two's-complement bits, so -1 is written as FF FF FF FF.
    appendBits(static_cast<std::uint32_t>(value), data);
}

void BigEndianWriter::appendFloat(float value, Bytes& data)
{
    appendBits(std::bit_cast<std::uint32_t>(value), data);
}

void BigEndianWriter::appendLong(std::int64_t value, Bytes& data)
{
    appendBits(static_cast<std::uint64_t>(value), data);
}

void BigEndianWriter::appendDouble(double value, Bytes& data)
{
    appendBits(std::bit_cast<std::uint64_t>(value), data);
}
