/*
 * Draws a navigation bar and lays out a title label and up to two buttons for the top item of a
 * stack of navigation items. Pushing or popping calls refresh(), which rebuilds both buttons from
 * the top item's bar button items, or makes a back button, then fits the title between them. Each
 * pushed item's change callback also calls refresh() until the item is popped or the bar is
 * destroyed. An animated push or pop fades the new title and buttons in.
 */
#include "Platform/NavigationBar.h"

#include "Platform/Button.h"
#include "Platform/Label.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// Bar layout, in points.
constexpr float kButtonHeight = 36;
constexpr float kButtonMinWidth = 60;
constexpr float kButtonMaxWidth = 110;
constexpr float kButtonPadding = 10;
constexpr float kEdgeMargin = 6;
constexpr float kTitleGap = 8;
const Font kTitleFont = Font::boldSystemFont(20);
constexpr float kSmallestTitleSize = 15;
const Font kButtonFont = Font::boldSystemFont(14);

constexpr double kBarFadeDuration = 0.35;

// A button that has done its job looks highlighted.
constexpr Color kProminentTint{0.16f, 0.47f, 0.96f, 1};

struct BarColors {
    Color top;
    Color bottom;
    Color line;   // the edge under the bar
    Color button; // plain and back buttons
};

// Both styles paint a vertical gradient with an edge line and give plain and back buttons the
// fourth colour; any style but Black takes the default set.
BarColors barColors(BarStyle style)
{
    if (style == BarStyle::Black)
        return {{0.17f, 0.17f, 0.17f, 1}, {0.04f, 0.04f, 0.04f, 1}, {0, 0, 0, 1}, {0.24f, 0.24f, 0.24f, 1}};
    return {{0.58f, 0.65f, 0.74f, 1}, {0.36f, 0.45f, 0.57f, 1}, {0.19f, 0.25f, 0.33f, 1}, {0.29f, 0.38f, 0.51f, 1}};
}

QColor toQColor(Color c)
{
    return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha);
}

float textWidth(const std::string& text, const Font& font)
{
    return static_cast<float>(QFontMetricsF(font.toQFont()).horizontalAdvance(QString::fromStdString(text)));
}

// The bin of the trash item, drawn in place of its word. The title stays
// "Trash" for whoever asks the button what it is.
class BinButton : public Button {
public:
    using Button::Button;

    void draw(QPainter& painter) override
    {
        const Rect b = bounds();
        // Highlighting darkens the tint's colour channels to 60% but keeps its alpha.
        const float shade = isHighlighted() ? 0.6f : 1.0f;
        const Color t = tint();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(t.red * shade, t.green * shade, t.blue * shade, t.alpha));
        painter.drawRoundedRect(QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height), 6, 6);

        const float cx = b.midX();
        // The icon runs 20 points down from 10 above the centre, so it sits vertically centred in
        // the button.
        const float top = b.midY() - 10;
        QPen pen(toQColor(titleColor()), 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Handle, lid, then the body narrowing towards the bottom with its ribs.
        painter.drawLine(QPointF(cx - 3, top + 2), QPointF(cx - 3, top));
        painter.drawLine(QPointF(cx - 3, top), QPointF(cx + 3, top));
        painter.drawLine(QPointF(cx + 3, top), QPointF(cx + 3, top + 2));
        painter.drawLine(QPointF(cx - 9, top + 3), QPointF(cx + 9, top + 3));
        QPainterPath body;
        body.moveTo(cx - 7, top + 5);
        body.lineTo(cx - 5.5, top + 20);
        body.lineTo(cx + 5.5, top + 20);
        body.lineTo(cx + 7, top + 5);
        painter.drawPath(body);
        // Each rib's lower end sits at 0.85 of its offset from the centre, so the ribs lean in
        // with the body's sides.
        for (const float x : {-3.0f, 0.0f, 3.0f})
            painter.drawLine(QPointF(cx + x, top + 8), QPointF(cx + x * 0.85f, top + 17));
    }
};

// A button for one side of the bar, sized to its title.
std::shared_ptr<Button> makeBarButton(const std::string& title, bool drawnAsBin, Color tint)
{
    std::shared_ptr<Button> button = drawnAsBin ? std::make_shared<BinButton>() : std::make_shared<Button>();
    button->setTitle(title);
    button->setFont(kButtonFont);
    button->setTitleColor(Color::white());
    button->setTint(tint);
    // The width is the title's width plus 10 points on each side, kept between 60 and 110: a
    // 30-point title gives 50, which is raised to 60.
    const float width = std::clamp(textWidth(title, kButtonFont) + 2 * kButtonPadding, kButtonMinWidth, kButtonMaxWidth);
    button->setFrame({{0, 0}, {width, kButtonHeight}});
    return button;
}

std::shared_ptr<Button> buttonForItem(const std::shared_ptr<BarButtonItem>& item, const BarColors& colors)
{
    const auto system = item->system();
    // Done and Save take the prominent tint whatever the bar style, and Trash is drawn as a bin.
    // The action holds the item, so the item lives as long as the button does.
    const bool prominent = system == SystemItem::Done || system == SystemItem::Save;
    auto button = makeBarButton(item->title(), system == SystemItem::Trash, prominent ? kProminentTint : colors.button);
    button->setAction([item] { item->trigger(); });
    return button;
}

} // namespace

NavigationBar::NavigationBar(Rect frame)
    : View(frame)
    , m_titleLabel(std::make_shared<Label>())
{
    m_titleLabel->setFont(kTitleFont);
    m_titleLabel->setTextColor(Color::white());
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    addSubview(m_titleLabel);
}

NavigationBar::~NavigationBar()
{
    // The items and a button under a finger may outlive the bar; none of them
    // may call back into it.
    for (const auto& item : m_items)
        item->setOnChange({});
    // The left button may be the back button, whose action captures the bar itself.
    if (m_leftButton)
        m_leftButton->setAction({});
}

void NavigationBar::setBarStyle(BarStyle style)
{
    assertMainThread(*this, "NavigationBar::setBarStyle");
    if (style == m_style)
        return;
    m_style = style;
    refresh();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated)
{
    assertMainThread(*this, "NavigationBar::pushNavigationItem");
    if (!item)
        return;
    // The bar lives no longer than the items it holds know it: its destructor
    // and popNavigationItem() take the callback back.
    item->setOnChange([this] { refresh(); });
    m_items.push_back(std::move(item));
    refresh();
    if (animated)
        fadeIn();
}

void NavigationBar::popNavigationItem(bool animated)
{
    assertMainThread(*this, "NavigationBar::popNavigationItem");
    if (m_items.empty())
        return;
    // The popped item keeps no callback to the bar, so a later change to it cannot refresh this
    // bar.
    m_items.back()->setOnChange({});
    m_items.pop_back();
    refresh();
    if (animated)
        fadeIn();
}

const std::shared_ptr<NavigationItem>& NavigationBar::topItem() const
{
    // A function-local empty pointer, so the returned reference stays valid when the stack is
    // empty.
    static const std::shared_ptr<NavigationItem> none;
    return m_items.empty() ? none : m_items.back();
}

void NavigationBar::refresh()
{
    assertMainThread(*this, "NavigationBar::refresh");
    // Both buttons are discarded and rebuilt on every refresh, so a button held from before is no
    // longer on the bar.
    for (auto* button : {&m_leftButton, &m_rightButton}) {
        if (*button)
            (*button)->removeFromSuperview();
        button->reset();
    }
    const auto& item = topItem();
    m_titleLabel->setText(item ? item->title() : std::string());
    // Redrawn each time because a style change alters the gradient that draw() paints.
    setNeedsDisplay();
    if (!item)
        return;

    const BarColors colors = barColors(m_style);
    if (item->leftBarButtonItem()) {
        m_leftButton = buttonForItem(item->leftBarButtonItem(), colors);
    } else if (m_items.size() > 1) {
        const std::string& below = m_items[m_items.size() - 2]->title();
        m_leftButton = makeBarButton(below.empty() ? "Back" : below, false, colors.button);
        m_leftButton->setAction([this] {
            if (m_backAction) {
                // The action is copied before it runs, so it stays alive even if running it
                // replaces or clears m_backAction.
                auto action = m_backAction;
                action();
            } else {
                popNavigationItem(true);
            }
        });
    }
    if (item->rightBarButtonItem())
        m_rightButton = buttonForItem(item->rightBarButtonItem(), colors);

    const Rect b = bounds();
    // Buttons keep the width makeBarButton gave them and sit vertically centred, 6 points in from
    // their edge. The title's room ends 8 points short of each button or bar edge.
    const float buttonY = b.origin.y + (b.size.height - kButtonHeight) / 2;
    float leftEdge = b.minX() + kTitleGap;
    float rightEdge = b.maxX() - kTitleGap;
    if (m_leftButton) {
        const float width = m_leftButton->bounds().size.width;
        m_leftButton->setFrame({{b.minX() + kEdgeMargin, buttonY}, {width, kButtonHeight}});
        addSubview(m_leftButton);
        leftEdge = m_leftButton->frame().maxX() + kTitleGap;
    }
    if (m_rightButton) {
        const float width = m_rightButton->bounds().size.width;
        m_rightButton->setFrame({{b.maxX() - kEdgeMargin - width, buttonY}, {width, kButtonHeight}});
        addSubview(m_rightButton);
        rightEdge = m_rightButton->frame().minX() - kTitleGap;
    }

    // Centred on the bar when the title fits between the buttons there;
    // otherwise centred in the room between them, elided by the label.
    const float room = std::max(rightEdge - leftEdge, 0.0f);
    // A long title gives up a few points of size before it gives up letters.
    Font font = kTitleFont;
    // Shrinks one point at a time from 20 down to 15 until the title fits the room; past that the
    // label elides it.
    while (font.size > kSmallestTitleSize && textWidth(m_titleLabel->text(), font) > room)
        font.size -= 1;
    m_titleLabel->setFont(font);
    // A 320-wide bar with an 80-wide left button and no right button gives leftEdge 94, rightEdge
    // 312 and room 218. A 100-point title gives half 51 and sits centred from 109 to 211. A
    // 150-point title gives half 76, and its left end at 84 falls short of 94, so it takes the
    // room from 94 on.
    const float half = std::ceil(textWidth(m_titleLabel->text(), font) / 2) + 1;
    const float middle = b.midX();
    Rect title{{leftEdge, b.origin.y}, {room, b.size.height}};
    if (middle - half >= leftEdge && middle + half <= rightEdge)
        title = {{middle - half, b.origin.y}, {2 * half, b.size.height}};
    m_titleLabel->setFrame(title);
}

void NavigationBar::fadeIn()
{
    // What the new item shows fades in where the old one was.
    std::vector<std::shared_ptr<View>> shown{m_titleLabel};
    for (const auto& button : {m_leftButton, m_rightButton}) {
        if (button)
            shown.push_back(button);
    }
    for (const auto& view : shown)
        view->setAlpha(0);
    // The block captures `shown` by reference, so View::animate must run it before fadeIn returns.
    View::animate(kBarFadeDuration, [&] {
        for (const auto& view : shown)
            view->setAlpha(1);
    });
}

void NavigationBar::draw(QPainter& painter)
{
    const Rect b = bounds();
    if (b.size.width <= 0 || b.size.height <= 0)
        return;
    const BarColors colors = barColors(m_style);
    QLinearGradient gradient(b.origin.x, b.minY(), b.origin.x, b.maxY());
    gradient.setColorAt(0, toQColor(colors.top));
    gradient.setColorAt(1, toQColor(colors.bottom));
    painter.fillRect(QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height), gradient);
    // A one-point line in the edge colour along the bar's bottom row.
    painter.fillRect(QRectF(b.origin.x, b.maxY() - 1, b.size.width, 1), toQColor(colors.line));
}

} // namespace platform
