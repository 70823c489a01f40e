#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class AnalyticsAPI;
class AnalyticsArchive;
struct AnalyticsRecord;
class AnalyticsReport;
class AnalyticsSession;
class AnalyticsSessionStore;
class AnalyticsUpload;
class BigEndianReader;
class BigEndianWriter;
class HTTPAuthException;
class HTTPEater;
class HTTPException;
class HTTPResponse;
struct HTTPURLResponse;
class UncaughtExceptionHandler;

// A growable buffer of raw bytes: request and response bodies, reports, files.
using Bytes = std::vector<std::uint8_t>;

// Where analytics hands the errors it catches inside; the facade passes its
// own, so nothing below it calls back up.
using AnalyticsErrorSink = std::function<void(std::exception_ptr)>;
