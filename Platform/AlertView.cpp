#include "Platform/AlertView.h"

#include "Platform/Button.h"
#include "Platform/Label.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace platform {
namespace {

constexpr Size kScreen = ScreenHost::kScreenSize;
constexpr float kBoxWidth = 260;
constexpr float kMargin = 16;
// A title wraps onto a second line rather than lose its end.
constexpr int kMaxTitleLines = 2;
constexpr float kButtonHeight = 40;
// A long reason is cut with an ellipsis rather than pushing the box off the screen.
constexpr int kMaxMessageLines = 10;
// The same dimming and box as the progress and activity overlays: white text
// on a dark box stays legible over any photo, light or dark.
constexpr Color kDim{0, 0, 0, 0.45f};
constexpr Color kBoxColor{0.08f, 0.08f, 0.1f, 0.9f};
const Font kTitleFont = Font::boldSystemFont(17);
const Font kMessageFont = Font::systemFont(15);

// A box with rounded corners: the view's own background would be square.
class RoundedBox : public View {
public:
    RoundedBox(Rect frame, Color fill)
        : View(frame)
        , m_fill(fill)
    {
    }

    void draw(QPainter& painter) override
    {
        const Rect b = bounds();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(m_fill.red, m_fill.green, m_fill.blue, m_fill.alpha));
        painter.drawRoundedRect(QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height), 12, 12);
    }

private:
    Color m_fill;
};

// Lines `text` takes when wrapped at words to `width`, as a label wraps it.
int wrappedLineCount(const std::string& text, const Font& font, float width)
{
    if (text.empty())
        return 0;
    QTextLayout layout(QString::fromStdString(text), font.toQFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

AlertView::AlertView(std::string title, std::string message, std::string buttonTitle, Dismissed dismissed)
    : AlertView(std::move(title), std::move(message), std::vector<std::string>{std::move(buttonTitle)},
                [dismissed = std::move(dismissed)](int) {
                    if (dismissed)
                        dismissed();
                })
{
}

AlertView::AlertView(std::string title, std::string message, std::vector<std::string> buttonTitles, Chosen chosen)
    : m_title(std::move(title))
    , m_message(std::move(message))
    , m_chosen(std::move(chosen))
    , m_window(std::make_shared<Window>(Rect{{0, 0}, kScreen}))
{
    if (buttonTitles.empty())
        buttonTitles.push_back("OK");
    m_lastButton = int(buttonTitles.size()) - 1;
    m_window->setWindowLevel(WindowLevel::Alert);
    // The dimmed window takes every touch, so nothing below reacts while the
    // alert is up.
    m_window->setBackgroundColor(kDim);

    const float textWidth = kBoxWidth - 2 * kMargin;
    const float titleLineHeight = static_cast<float>(QFontMetricsF(kTitleFont.toQFont()).height());
    const int titleLines = std::clamp(wrappedLineCount(m_title, kTitleFont, textWidth), 1, kMaxTitleLines);
    const float titleHeight = std::ceil(titleLines * titleLineHeight);
    const float lineHeight = static_cast<float>(QFontMetricsF(kMessageFont.toQFont()).height());
    const int lines = std::clamp(wrappedLineCount(m_message, kMessageFont, textWidth), 0, kMaxMessageLines);
    const float messageHeight = std::ceil(lines * lineHeight);
    const float messageGap = lines > 0 ? 8 : 0;
    const float boxHeight = kMargin + titleHeight + messageGap + messageHeight + kMargin + kButtonHeight + kMargin;

    auto box = std::make_shared<RoundedBox>(
        Rect{{(kScreen.width - kBoxWidth) / 2, std::round((kScreen.height - boxHeight) / 2)}, {kBoxWidth, boxHeight}},
        kBoxColor);

    auto titleLabel = std::make_shared<Label>(Rect{{kMargin, kMargin}, {textWidth, titleHeight}});
    titleLabel->setText(m_title);
    titleLabel->setFont(kTitleFont);
    titleLabel->setTextColor(Color::white());
    titleLabel->setTextAlignment(TextAlignment::Center);
    titleLabel->setNumberOfLines(kMaxTitleLines);
    box->addSubview(titleLabel);

    if (lines > 0) {
        auto messageLabel = std::make_shared<Label>(
            Rect{{kMargin, kMargin + titleHeight + messageGap}, {textWidth, messageHeight}});
        messageLabel->setText(m_message);
        messageLabel->setFont(kMessageFont);
        messageLabel->setTextColor(Color::white());
        messageLabel->setTextAlignment(TextAlignment::Center);
        messageLabel->setNumberOfLines(0);
        box->addSubview(messageLabel);
    }

    constexpr float kButtonGap = 8;
    const float count = float(buttonTitles.size());
    const float buttonWidth = (textWidth - kButtonGap * (count - 1)) / count;
    for (size_t i = 0; i < buttonTitles.size(); ++i) {
        auto button = std::make_shared<Button>(Rect{
            {kMargin + float(i) * (buttonWidth + kButtonGap), boxHeight - kMargin - kButtonHeight},
            {buttonWidth, kButtonHeight}});
        button->setTitle(std::move(buttonTitles[i]));
        // Side by side, a choice's titles get a smaller type to fit whole.
        if (buttonTitles.size() > 1)
            button->setFont(Font::boldSystemFont(12));
        button->setAction([this, i] { dismissWithButtonIndex(int(i)); });
        box->addSubview(button);
    }

    m_window->addSubview(box);
    m_window->setKeyHandler([this](Key key) {
        // The alert keeps every key while it is up; only these answer it.
        if (key == Key::Return || key == Key::Escape)
            dismiss();
        return true;
    });
}

AlertView::~AlertView()
{
    // The window may outlive this object for a moment (a touch in flight holds
    // its views), so nothing in it may call back into us any more.
    m_window->setKeyHandler({});
    for (const auto& box : m_window->subviews()) {
        for (const auto& child : box->subviews()) {
            if (auto* button = dynamic_cast<Button*>(child.get()))
                button->setAction({});
        }
    }
    m_window->setHidden(true);
    if (ScreenHost* host = m_window->screenHost())
        host->removeWindow(m_window.get());
}

std::shared_ptr<AlertView> AlertView::failure(std::string title, std::string reason)
{
    reason += ".";
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    return std::make_shared<AlertView>(std::move(title), std::move(reason), "OK");
}

void AlertView::show()
{
    if (isVisible())
        return;
    m_window->makeKeyAndVisible();
}

void AlertView::dismiss()
{
    dismissWithButtonIndex(m_lastButton);
}

void AlertView::dismissWithButtonIndex(int index)
{
    // Dismissing an alert that is not up does nothing, so the callback runs
    // once per showing however many ways the user presses.
    if (!isVisible())
        return;
    m_window->setHidden(true);
    if (ScreenHost* host = m_window->screenHost())
        host->removeWindow(m_window.get());
    // A copy: the callback may destroy this alert.
    Chosen chosen = m_chosen;
    if (chosen)
        chosen(index);
}

bool AlertView::isVisible() const
{
    return !m_window->isHidden();
}

} // namespace platform
