#include "Classes/ProcessImageOperation.h"

#include "Classes/ProcessImage.h"
#include "Platform/Log.h"
#include "Platform/RunLoop.h"

ProcessImageOperation::ProcessImageOperation(std::shared_ptr<const platform::Image> image,
                                             const platform::Point cropPoints[4], std::shared_ptr<void> target,
                                             std::function<void(Result)> action)
    : m_inputImage(std::move(image))
    , m_target(std::move(target))
    , m_action(std::move(action))
{
    for (int i = 0; i < 4; ++i) {
        m_points[i].x = cropPoints[i].x;
        m_points[i].y = cropPoints[i].y;
    }
}

void ProcessImageOperation::main()
{
    Result result;
    // Whatever goes wrong inside, the target still hears back once: the
    // screen waiting for it hides the progress window only then.
    try {
        if (m_inputImage)
            result = ProcessImage::process(*m_inputImage, m_points, *this);
    } catch (const std::exception& e) {
        platform::log("The scan failed: %s", e.what());
        result.reset();
    }
    // The target and the action travel with the delivery, so both live until
    // it has run, whatever happens to the operation meanwhile.
    platform::runOnMainThread([target = m_target, action = m_action, result = std::move(result)]() mutable {
        (void)target;
        action(std::move(result));
    });
}
