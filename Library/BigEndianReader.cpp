/*
 * Implements bounds-checked big-endian reads over a borrowed byte range. Every read goes through
 * take, which advances the position only after checking the length, and every failure goes through
 * fail with the owner's exception name.
 */
#include "Library/BigEndianReader.h"

#include "Platform/Exception.h"

#include <bit>

BigEndianReader::BigEndianReader(const Bytes& bytes, std::string failureName, std::string content)
    : m_data(bytes.data())
    , m_size(bytes.size())
    , m_failureName(std::move(failureName))
    , m_content(std::move(content))
{
}

const std::uint8_t* BigEndianReader::take(size_t length)
{
    // Comparing against remaining() rather than adding to m_position means a huge length cannot
    // overflow the position.
    if (length > remaining())
        fail("it ends too early");
    const std::uint8_t* start = m_data + m_position;
    m_position += length;
    return start;
}

float BigEndianReader::float32()
{
    // Reinterprets the four bytes as IEEE 754 bits without any numeric conversion.
    return std::bit_cast<float>(uint32());
}

double BigEndianReader::float64()
{
    return std::bit_cast<double>(unsignedNumber(8));
}

std::uint32_t BigEndianReader::count(size_t smallest)
{
    const std::uint32_t value = uint32();
    // Dividing instead of multiplying avoids overflow. With 10 bytes left and `smallest` 4, at
    // most 2 items pass. `smallest` must be at least 1.
    if (value > remaining() / smallest)
        fail("a count exceeds the data");
    return value;
}

void BigEndianReader::end() const
{
    if (remaining() != 0)
        fail("bytes follow the content");
}

void BigEndianReader::fail(const std::string& what) const
{
    throw platform::Exception(m_failureName, "Malformed " + m_content + ": " + what);
}

std::uint64_t BigEndianReader::unsignedNumber(size_t length)
{
    const std::uint8_t* p = take(length);
    std::uint64_t value = 0;
    // Each byte shifts in below the previous ones. For example, bytes 01 02 give 0x0102, which is
    // 258.
    for (size_t i = 0; i < length; ++i)
        value = (value << 8) | p[i];
    return value;
}
