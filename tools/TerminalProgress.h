#pragma once

#include "Classes/ProcessImage.h"

#include <mutex>
#include <string>

// A one-line progress bar on the terminal's standard error, moved by the
// scan's milestones as it reaches them, and cleared whenever a log line goes
// out so the line is never mixed into the bar.
class TerminalProgress final : public ScanProgress {
public:
    // Any thread: the scan reports from its own.
    void reached(float milestone, float next) override;
    // Writes `line` (a finished log line) above the bar.
    void writeLine(const std::string& line);
    // Removes the bar, leaving the terminal's line empty.
    void clear();

private:
    void redraw();

    std::mutex m_mutex;
    float m_progress = 0;
    bool m_shown = false;
};
