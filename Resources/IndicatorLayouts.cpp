#include "Resources/IndicatorLayouts.h"

#include "Platform/Label.h"
#include "Platform/ProgressView.h"
#include "Platform/Window.h"

namespace resources {
namespace {

constexpr platform::Size kBoxSize{240, 100};
constexpr platform::Color kBoxColor{0, 0, 0, 0.75f};

std::shared_ptr<platform::Window> overlayWindow()
{
    const platform::Rect frame{{(kScreenSize.width - kBoxSize.width) / 2, (kScreenSize.height - kBoxSize.height) / 2},
                               kBoxSize};
    auto window = std::make_shared<platform::Window>(frame);
    window->setBackgroundColor(kBoxColor);
    return window;
}

std::shared_ptr<platform::Label> titleLabel(std::string text)
{
    auto label = std::make_shared<platform::Label>(platform::Rect{{20, 20}, {kBoxSize.width - 40, 24}});
    label->setText(std::move(text));
    label->setTextColor(platform::Color::white());
    return label;
}

} // namespace

Outlets progressIndicatorLayout()
{
    auto window = overlayWindow();
    window->addSubview(titleLabel("Processing…"));
    auto bar = std::make_shared<platform::ProgressView>(platform::Rect{{20, 64}, {kBoxSize.width - 40, 9}});
    window->addSubview(bar);
    return {{"window", window}, {"progressView", bar}};
}

Outlets activityIndicatorLayout()
{
    auto window = overlayWindow();
    window->addSubview(titleLabel("Saving…"));
    return {{"window", window}};
}

} // namespace resources
