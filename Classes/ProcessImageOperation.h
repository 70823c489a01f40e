#pragma once

#include "Platform/Geometry.h"
#include "Platform/Image.h"
#include "Platform/OperationQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// One scan as a job for the serial processing queue: runs the pipeline on the
// queue's worker thread and hands the page (or none) to its target on the
// main thread, exactly once for every run of main(), cancelled or not.
class ProcessImageOperation : public platform::Operation {
public:
    using Result = std::shared_ptr<const platform::Image>;

    // Keeps the photo and the target alive until the result has been
    // delivered; copies the four corners, so later changes to the caller's
    // array do not reach the scan. `action` runs on the main thread.
    template <typename Target>
    static std::shared_ptr<ProcessImageOperation> create(std::shared_ptr<const platform::Image> image,
                                                         const platform::Point cropPoints[4],
                                                         std::shared_ptr<Target> target,
                                                         void (Target::*action)(Result))
    {
        Target* receiver = target.get();
        return std::shared_ptr<ProcessImageOperation>(new ProcessImageOperation(
            std::move(image), cropPoints, std::move(target),
            [receiver, action](Result result) { (receiver->*action)(std::move(result)); }));
    }

    void main() override;
    // Marks the operation cancelled (state 1) for good; the scan stops at its
    // next check. Callable from any thread.
    void cancel() override { m_state.store(1); }
    bool isCancelled() const override { return m_state.load() == 1; }

    const platform::Point* points() const { return m_points; }

private:
    ProcessImageOperation(std::shared_ptr<const platform::Image> image, const platform::Point cropPoints[4],
                          std::shared_ptr<void> target, std::function<void(Result)> action);

    std::shared_ptr<const platform::Image> m_inputImage;
    platform::Point m_points[4];
    std::atomic<int32_t> m_state{0};
    std::shared_ptr<void> m_target;
    std::function<void(Result)> m_action;
};
