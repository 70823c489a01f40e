#pragma once

#include <compare>

namespace platform {

// A point in time as seconds since 1970-01-01 00:00:00 UTC, with the
// fraction kept, so that milliseconds survive a round trip through files.
struct Date {
    double secondsSince1970 = 0;

    static Date now();

    // Seconds from `earlier` to this date (negative when `earlier` is later).
    double timeIntervalSince(Date earlier) const { return secondsSince1970 - earlier.secondsSince1970; }

    friend auto operator<=>(const Date&, const Date&) = default;
};

} // namespace platform
