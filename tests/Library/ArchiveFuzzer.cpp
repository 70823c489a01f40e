// Feeds arbitrary bytes to the three decoders of the analytics files. Any
// input must end in a decoded value or AnalyticsArchiveException; a crash,
// hang, sanitizer report or any other exception is a finding. Whatever
// decodes must encode and decode to the same value again.

#include "Library/AnalyticsArchive.h"
#include "Platform/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Decode, typename Encode>
void roundTrip(const Bytes& bytes, Decode decode, Encode encode)
{
    try {
        const auto value = decode(bytes);
        if (!(decode(encode(value)) == value))
            std::abort();
    } catch (const platform::Exception& e) {
        if (std::strcmp(e.name().c_str(), AnalyticsArchive::kArchiveException) != 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const Bytes bytes(data, data + size);
    roundTrip(bytes, AnalyticsArchive::decodeSession, AnalyticsArchive::encodeSession);
    roundTrip(bytes, AnalyticsArchive::decodeSessionList, AnalyticsArchive::encodeSessionList);
    roundTrip(bytes, AnalyticsArchive::decodeDate, AnalyticsArchive::encodeDate);
    return 0;
}
