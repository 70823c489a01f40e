/*
 * Draws a 40-column progress bar on standard error from scan milestones or counts of ready pages,
 * with the page count after it. Log lines erase the bar, print, and redraw it only if it was
 * showing. Every public method takes m_mutex, so reports from several threads never interleave
 * their output.
 */
#include "tools/TerminalProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void TerminalProgress::reached(float milestone, float)
{
    const std::lock_guard lock(m_mutex);
    m_progress = std::clamp(milestone, 0.0f, 1.0f);
    m_shown = true;
    redraw();
}

void TerminalProgress::pageReady(int ready, int total)
{
    const std::lock_guard lock(m_mutex);
    // Example: 3 of 8 ready gives 0.375; a total of 0 leaves the bar empty instead of dividing by
    // zero.
    m_progress = total > 0 ? std::clamp(float(ready) / float(total), 0.0f, 1.0f) : 0.0f;
    m_pages = " " + std::to_string(ready) + "/" + std::to_string(total) + (total == 1 ? " page" : " pages");
    m_shown = true;
    redraw();
}

void TerminalProgress::writeLine(const std::string& line)
{
    const std::lock_guard lock(m_mutex);
    // Carriage return then erase-line removes the bar, so the log line starts on a clean row.
    std::fputs("\r\033[K", stderr);
    std::fputs(line.c_str(), stderr);
    if (m_shown)
        redraw();
    std::fflush(stderr);
}

void TerminalProgress::clear()
{
    const std::lock_guard lock(m_mutex);
    if (m_shown)
        std::fputs("\r\033[K", stderr);
    m_shown = false;
    std::fflush(stderr);
}

// The caller holds m_mutex.
void TerminalProgress::redraw()
{
    constexpr int kWidth = 40;
    // Example: 0.375 × 40 gives 15 '#' and 25 spaces, and 37.5 rounds to " 38%".
    const int filled = int(std::lround(m_progress * kWidth));
    std::fprintf(stderr, "\r\033[K[%s%s] %3d%%%s", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kWidth - filled), ' ').c_str(), int(std::lround(m_progress * 100)),
                 m_pages.c_str());
    std::fflush(stderr);
}
