#pragma once

#include "Classes/Document.h"
#include "Classes/ProcessImage.h"

#include <mutex>
#include <string>

// A one-line progress bar on the terminal's standard error, moved by the
// scan's milestones as it reaches them (or a document's pages as they are
// ready), and cleared whenever a log line goes out so the line is never
// mixed into the bar.
class TerminalProgress final : public ScanProgress, public DocumentPdfProgress {
public:
    // Any thread: the scan reports from its own.
    void reached(float milestone, float next) override;
    // Any thread: "3/8 pages" after the bar.
    void pageReady(int ready, int total) override;
    // Writes `line` (a finished log line) above the bar.
    void writeLine(const std::string& line);
    // Removes the bar, leaving the terminal's line empty.
    void clear();

private:
    void redraw();

    std::mutex m_mutex;
    float m_progress = 0;
    std::string m_pages;
    bool m_shown = false;
};
