#include "Platform/ProgressView.h"

#include <algorithm>

namespace platform {

void ProgressView::setProgress(float progress)
{
    m_progress = progress > 0 ? std::min(progress, 1.0f) : 0.0f;
}

} // namespace platform
