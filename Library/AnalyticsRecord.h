#pragma once

#include "Platform/Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One run of the application as analytics keeps it: the fields as they are
// stored, compared and reported. Plain data, so the store, the archive, the
// report and the upload share it without knowing the session that fills it.
struct AnalyticsRecord {
    // One recorded error: its time, then the error name, the message and the
    // exception text ("name: reason"). The texts end early at the first one
    // that was absent when the error was recorded.
    struct ErrorEntry {
        platform::Date time;
        std::vector<std::string> texts;
        friend bool operator==(const ErrorEntry&, const ErrorEntry&) = default;
    };

    // Random, made at creation; tells stored records apart, so a record is
    // stored once and an upload removes exactly the records it sent.
    std::string identifier;
    platform::Date startTime;
    std::optional<platform::Date> endTime;
    double latitude = 0;
    double longitude = 0;
    float accuracy = 0;
    bool crashed = false;
    std::optional<std::string> apiKey;
    std::optional<std::string> appVersion;
    std::map<std::string, std::int32_t> events;
    std::vector<ErrorEntry> errors;
    std::int32_t errorCount = 0;
    friend bool operator==(const AnalyticsRecord&, const AnalyticsRecord&) = default;
};
