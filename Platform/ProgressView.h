#pragma once

#include "Platform/View.h"

namespace platform {

// A bar that shows how far a task has come, from 0 to 1.
class ProgressView : public View {
public:
    using View::View;

    float progress() const { return m_progress; }
    // Clamped to 0..1; NaN counts as 0.
    void setProgress(float progress);

private:
    float m_progress = 0;
};

} // namespace platform
