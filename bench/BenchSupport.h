#pragma once

// What the hand-timed benchmarks share: a scan that is never cancelled and
// reports its progress nowhere, the machine's cores, the seconds since a
// moment, and medians.
#include "Classes/ProcessImage.h"
#include "Platform/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

struct NeverCancelled : ScanCancellation {
    bool isCancelled() const override { return false; }
};

struct NoProgress : ScanProgress {
    void reached(float, float) override {}
};

// The machine's cores, as the application's delegate owns them.
inline platform::WorkerPool& cores()
{
    static platform::WorkerPool pool;
    return pool;
}

inline double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// 0 for no values.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace bench
