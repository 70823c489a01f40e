#pragma once

#include "Platform/View.h"

namespace platform {

// A bar that shows how far a task has come, from 0 to 1: a light track with
// the done part filled.
class ProgressView : public View {
public:
    explicit ProgressView(Rect frame = {});

    float progress() const { return m_progress; }
    // Clamped to 0..1; NaN counts as 0.
    void setProgress(float progress);

    void draw(QPainter& painter) override;

private:
    float m_progress = 0;
};

} // namespace platform
