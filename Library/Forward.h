#pragma once

#include <cstdint>
#include <vector>

class AnalyticsAPI;
class AnalyticsArchive;
class AnalyticsSession;
class HTTPAuthException;
class HTTPEater;
class HTTPException;
class HTTPResponse;
struct HTTPURLResponse;

// A growable buffer of raw bytes: request and response bodies, reports, files.
using Bytes = std::vector<std::uint8_t>;
