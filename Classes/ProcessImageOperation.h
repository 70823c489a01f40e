#pragma once

#include "Classes/ProcessImage.h"
#include "Platform/Geometry.h"
#include "Platform/Image.h"
#include "Platform/OperationQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

// One scan as a job for the serial processing queue: runs the pipeline on the
// queue's worker thread and hands the page or the reason there is none to its
// target on the main thread, exactly once for every run of main(), cancelled,
// failed or thrown out of.
class ProcessImageOperation : public platform::Operation, public ScanCancellation {
public:
    using Result = std::shared_ptr<const platform::Image>;

    // The warp's rows are shared out on `cores`, which must outlive the
    // operation. Keeps the target and `progress` alive until the result has been
    // delivered, and the photo until the scan has its raster; copies the four corners, so later changes to the
    // caller's quad do not reach the scan. `action` runs on the main thread
    // and takes the page (nullptr for none) or the whole ScanResult.
    // Milestones go to `progress`, by default the shared progress indicator.
    // The page comes out in `mode`.
    template <typename Target, typename Delivered>
    static std::shared_ptr<ProcessImageOperation> create(std::shared_ptr<const platform::Image> image,
                                                         const platform::Quad& cropPoints,
                                                         platform::WorkerPool& cores,
                                                         std::shared_ptr<Target> target,
                                                         void (Target::*action)(Delivered),
                                                         std::shared_ptr<ScanProgress> progress = nullptr,
                                                         PageMode mode = PageMode::Document)
    {
        static_assert(std::is_same_v<Delivered, Result> || std::is_same_v<Delivered, ScanResult>,
                      "the action takes the page or the ScanResult");
        Target* receiver = target.get();
        return std::shared_ptr<ProcessImageOperation>(new ProcessImageOperation(
            std::move(image), cropPoints, cores, std::move(target),
            [receiver, action](ScanResult result) {
                if constexpr (std::is_same_v<Delivered, ScanResult>)
                    (receiver->*action)(std::move(result));
                else
                    (receiver->*action)(std::move(result.page));
            },
            std::move(progress), mode));
    }

    // Runs the scan once. The operation lets go of the photo as the scan
    // starts, so the scan can free it as soon as its raster exists.
    void main() override;
    // Marks the operation cancelled (state 1) for good; the scan stops at its
    // next check. Callable from any thread.
    void cancel() override { m_state.store(1); }
    bool isCancelled() const override { return m_state.load() == 1; }

    const platform::Quad& points() const { return m_points; }

private:
    ProcessImageOperation(std::shared_ptr<const platform::Image> image, const platform::Quad& cropPoints,
                          platform::WorkerPool& cores, std::shared_ptr<void> target, std::function<void(ScanResult)> action,
                          std::shared_ptr<ScanProgress> progress, PageMode mode);

    std::shared_ptr<const platform::Image> m_inputImage;
    platform::Quad m_points;
    platform::WorkerPool& m_cores;
    std::atomic<int32_t> m_state{0};
    std::shared_ptr<void> m_target;
    std::function<void(ScanResult)> m_action;
    std::shared_ptr<ScanProgress> m_progress;
    PageMode m_mode;
};
