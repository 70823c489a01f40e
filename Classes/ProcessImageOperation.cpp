#include "Classes/ProcessImageOperation.h"

#include "Classes/ProgressIndicator.h"
#include "Platform/Log.h"
#include "Platform/RunLoop.h"

#include <exception>

ProcessImageOperation::ProcessImageOperation(std::shared_ptr<const platform::Image> image,
                                             const platform::Quad& cropPoints, platform::WorkerPool& cores,
                                             std::shared_ptr<void> target,
                                             std::function<void(ScanResult)> action,
                                             std::shared_ptr<ScanProgress> progress, PageMode mode)
    : m_inputImage(std::move(image))
    , m_points(cropPoints)
    , m_cores(cores)
    , m_target(std::move(target))
    , m_action(std::move(action))
    , m_progress(std::move(progress))
    , m_mode(mode)
{
}

void ProcessImageOperation::main()
{
    ScanResult result;
    // Whatever goes wrong inside, whatever is thrown, the target still hears
    // back once: the screen waiting for it hides the progress window only then.
    try {
        std::shared_ptr<ScanProgress> progress = m_progress;
        if (!progress)
            progress = std::make_shared<IndicatorProgress>(ProgressIndicator::sharedProgressIndicator());
        result = ProcessImage::process(std::move(m_inputImage), m_points, *this, *progress, m_cores, m_mode);
    } catch (const std::exception& e) {
        platform::log("The scan failed: %s", e.what());
        result = ScanResult::failed(ScanFailure::StageFailed, std::string("the scan stopped on an error: ") + e.what());
    } catch (...) {
        platform::log("The scan failed: an exception of unknown type");
        result = ScanResult::failed(ScanFailure::StageFailed, "the scan stopped on an error of unknown type");
    }
    // The target and the action travel with the delivery, so both live until
    // it has run, whatever happens to the operation meanwhile. The result,
    // which owns rasters and cannot be copied, travels behind a pointer.
    platform::runOnMainThread([target = m_target, action = m_action,
                               result = std::make_shared<ScanResult>(std::move(result))]() mutable {
        (void)target;
        action(std::move(*result));
    });
}
