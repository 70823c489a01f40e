#include "Platform/NavigationController.h"

#include "Platform/Button.h"
#include "Platform/Label.h"
#include "Platform/Log.h"
#include "Platform/Render.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr float kScreenWidth = 320;
constexpr float kScreenHeight = 480;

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
constexpr double kSlideDuration = 0.35;
constexpr double kBarHideDuration = 0.3;

// A button that has done its job looks highlighted.
constexpr Color kProminentTint{0.16f, 0.47f, 0.96f, 1};

struct BarColors {
    Color top;
    Color bottom;
    Color line;   // the edge under the bar
    Color button; // plain and back buttons
};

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
        const float shade = isHighlighted() ? 0.6f : 1.0f;
        const Color t = tint();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(t.red * shade, t.green * shade, t.blue * shade, t.alpha));
        painter.drawRoundedRect(QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height), 6, 6);

        const float cx = b.midX();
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
    const float width = std::clamp(textWidth(title, kButtonFont) + 2 * kButtonPadding, kButtonMinWidth, kButtonMaxWidth);
    button->setFrame({{0, 0}, {width, kButtonHeight}});
    return button;
}

std::shared_ptr<Button> buttonForItem(const std::shared_ptr<BarButtonItem>& item, const BarColors& colors)
{
    const auto system = item->system();
    const bool prominent = system == SystemItem::Done || system == SystemItem::Save;
    auto button = makeBarButton(item->title(), system == SystemItem::Trash, prominent ? kProminentTint : colors.button);
    button->setAction([item] { item->trigger(); });
    return button;
}

Rect offsetHorizontally(Rect r, float dx)
{
    r.origin.x += dx;
    return r;
}

std::shared_ptr<NavigationItem> itemOf(const std::shared_ptr<ViewController>& controller)
{
    // The controller owns its item; the bar's reference keeps the controller
    // alive with it.
    return std::shared_ptr<NavigationItem>(controller, &controller->navigationItem());
}

} // namespace

// -- NavigationBar ----------------------------------------------------------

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
    m_items.back()->setOnChange({});
    m_items.pop_back();
    refresh();
    if (animated)
        fadeIn();
}

const std::shared_ptr<NavigationItem>& NavigationBar::topItem() const
{
    static const std::shared_ptr<NavigationItem> none;
    return m_items.empty() ? none : m_items.back();
}

void NavigationBar::refresh()
{
    assertMainThread(*this, "NavigationBar::refresh");
    for (auto* button : {&m_leftButton, &m_rightButton}) {
        if (*button)
            (*button)->removeFromSuperview();
        button->reset();
    }
    const auto& item = topItem();
    m_titleLabel->setText(item ? item->title() : std::string());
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
    while (font.size > kSmallestTitleSize && textWidth(m_titleLabel->text(), font) > room)
        font.size -= 1;
    m_titleLabel->setFont(font);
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
    painter.fillRect(QRectF(b.origin.x, b.maxY() - 1, b.size.width, 1), toQColor(colors.line));
}

// -- NavigationController ---------------------------------------------------

// The slide now running: who comes, who goes, and whether it animates.
struct NavigationController::Slide {
    std::shared_ptr<ViewController> incoming;
    std::shared_ptr<ViewController> outgoing;
    bool animated = false;
};

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : m_bar(std::make_shared<NavigationBar>(Rect{{0, 0}, {kScreenWidth, kBarHeight}}))
{
    // The bar lives inside this controller's view, which may outlive it (a
    // window holding it): the destructor takes the action back.
    m_bar->setBackAction([this] { popViewControllerAnimated(true); });
    if (!root) {
        log("NavigationController: made without a root screen");
        return;
    }
    root->m_navigationController = this;
    m_bar->pushNavigationItem(itemOf(root), false);
    m_stack.push_back(std::move(root));
}

NavigationController::~NavigationController()
{
    m_bar->setBackAction({});
    for (const auto& controller : m_stack) {
        if (controller->m_navigationController == this)
            controller->m_navigationController = nullptr;
    }
}

Rect NavigationController::contentFrame() const
{
    if (m_barHidden)
        return {{0, 0}, {kScreenWidth, kScreenHeight}};
    return {{0, kBarHeight}, {kScreenWidth, kScreenHeight - kBarHeight}};
}

void NavigationController::loadView()
{
    auto view = std::make_shared<View>(Rect{{0, 0}, {kScreenWidth, kScreenHeight}});
    // The content area is a view of its own, so each screen's view sits at
    // its origin: a screen's frame then equals its bounds, whatever the bar.
    m_content = std::make_shared<View>(contentFrame());
    // The slides stay inside the screen's content, whatever the view is put in.
    m_content->setClipsToBounds(true);
    view->addSubview(m_content);
    m_bar->setFrame({{0, m_barHidden ? -kBarHeight : 0}, {kScreenWidth, kBarHeight}});
    m_bar->setHidden(m_barHidden);
    view->addSubview(m_bar);
    setView(view);
    if (!m_stack.empty()) {
        const auto& top = m_stack.back()->view();
        top->setFrame(pageFrame());
        m_content->addSubview(top);
    }
}

void NavigationController::viewWillAppear(bool animated)
{
    if (auto* top = topViewController())
        top->viewWillAppear(animated);
}

void NavigationController::viewDidAppear(bool animated)
{
    if (auto* top = topViewController())
        top->viewDidAppear(animated);
}

void NavigationController::viewWillDisappear(bool animated)
{
    if (auto* top = topViewController())
        top->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated)
{
    if (auto* top = topViewController())
        top->viewDidDisappear(animated);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    if (!controller)
        return;
    if (controller.get() == this || controller->m_navigationController) {
        log("NavigationController: refused to push a screen that is already on a navigation stack");
        return;
    }
    assertMainThread(*view(), "NavigationController::pushViewController");
    finishTransition();
    std::shared_ptr<ViewController> outgoing = m_stack.empty() ? nullptr : m_stack.back();
    controller->m_navigationController = this;
    m_stack.push_back(controller);
    m_bar->pushNavigationItem(itemOf(controller), animated);
    show(*controller, outgoing.get(), animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    if (m_stack.size() < 2)
        return nullptr;
    assertMainThread(*view(), "NavigationController::popViewControllerAnimated");
    finishTransition();
    std::shared_ptr<ViewController> popped = m_stack.back();
    m_stack.pop_back();
    popped->m_navigationController = nullptr;
    m_bar->popNavigationItem(animated);
    show(*m_stack.back(), popped.get(), animated, false);
    return popped;
}

void NavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (m_stack.size() < 2)
        return;
    assertMainThread(*view(), "NavigationController::popToRootViewControllerAnimated");
    finishTransition();
    // Only the top screen is on view; those between it and the root leave
    // without being shown again, so they get no calls.
    std::shared_ptr<ViewController> top = m_stack.back();
    while (m_stack.size() > 1) {
        m_stack.back()->m_navigationController = nullptr;
        m_stack.pop_back();
        m_bar->popNavigationItem(animated && m_stack.size() == 1);
    }
    show(*m_stack.front(), top.get(), animated, false);
}

void NavigationController::show(ViewController& incoming, ViewController* outgoing, bool animated, bool forward)
{
    auto slide = std::make_shared<Slide>();
    slide->incoming = incoming.shared_from_this();
    slide->outgoing = outgoing ? outgoing->shared_from_this() : nullptr;
    slide->animated = animated;
    m_slide = slide;

    const std::shared_ptr<View> incomingView = incoming.view();
    if (outgoing)
        outgoing->viewWillDisappear(animated);
    incoming.viewWillAppear(animated);
    // A will-call that pushed or popped has already finished this slide.
    if (m_slide != slide)
        return;

    const Rect target = pageFrame();
    const float width = target.size.width;
    if (!animated) {
        incomingView->setFrame(target);
        m_content->addSubview(incomingView);
        finishTransition();
        return;
    }
    incomingView->setFrame(offsetHorizontally(target, forward ? width : -width));
    m_content->addSubview(incomingView);
    const std::shared_ptr<View> outgoingView = outgoing ? outgoing->view() : nullptr;
    std::weak_ptr<Slide> weakSlide = slide;
    View::animate(
        kSlideDuration,
        [&] {
            incomingView->setFrame(target);
            if (outgoingView)
                outgoingView->setFrame(offsetHorizontally(target, forward ? -width : width));
        },
        // The slide dies with this controller, so a live one means `this` is.
        [this, weakSlide](bool) {
            if (auto running = weakSlide.lock(); running && running == m_slide)
                finishTransition();
        });
}

void NavigationController::finishTransition()
{
    if (!m_slide)
        return;
    // Taken first: the did-calls below may start the next slide.
    const std::shared_ptr<Slide> slide = std::move(m_slide);
    m_slide.reset();

    const std::shared_ptr<View> incomingView = slide->incoming->view();
    if (incomingView->superview() != m_content.get())
        m_content->addSubview(incomingView);
    if (incomingView->frame() != pageFrame())
        incomingView->setFrame(pageFrame());
    ViewController* outgoing = slide->outgoing.get();
    if (outgoing && outgoing != slide->incoming.get()) {
        if (outgoing->isViewLoaded() && outgoing->view()->superview() == m_content.get())
            outgoing->view()->removeFromSuperview();
        outgoing->viewDidDisappear(slide->animated);
    }
    slide->incoming->viewDidAppear(slide->animated);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    if (hidden == m_barHidden)
        return;
    m_barHidden = hidden;
    if (!isViewLoaded())
        return; // loadView() places the bar as it is then.
    assertMainThread(*view(), "NavigationController::setNavigationBarHidden");

    const Rect barFrame{{0, hidden ? -kBarHeight : 0}, {kScreenWidth, kBarHeight}};
    ViewController* top = topViewController();
    const std::shared_ptr<View> topView =
        top && top->isViewLoaded() && top->view()->superview() == m_content.get() ? top->view() : nullptr;
    if (!animated) {
        m_bar->setFrame(barFrame);
        m_bar->setHidden(hidden);
        m_content->setFrame(contentFrame());
        if (topView)
            topView->setFrame(pageFrame());
        return;
    }
    // The bar slides up out of the screen and is hidden once there, unless it
    // was asked back meanwhile.
    m_bar->setHidden(false);
    std::weak_ptr<View> weakBar = m_bar;
    View::animate(
        kBarHideDuration,
        [&] {
            m_bar->setFrame(barFrame);
            m_content->setFrame(contentFrame());
            if (topView)
                topView->setFrame(pageFrame());
        },
        [weakBar](bool) {
            if (auto bar = weakBar.lock(); bar && bar->frame().minY() < 0)
                bar->setHidden(true);
        });
}

bool NavigationController::triggerRightItem()
{
    ViewController* top = topViewController();
    if (m_barHidden || !top)
        return false;
    // A copy: the action may take the item off its screen.
    const std::shared_ptr<BarButtonItem> item = top->navigationItem().rightBarButtonItem();
    if (!item)
        return false;
    item->trigger();
    return true;
}

// -- Flip -------------------------------------------------------------------

namespace {

// A picture of a view, stretched over its bounds.
class SnapshotView : public View {
public:
    SnapshotView(Rect frame, QImage image)
        : View(frame)
        , m_image(std::move(image))
    {
        setUserInteractionEnabled(false);
    }

    void setImage(QImage image)
    {
        m_image = std::move(image);
        setNeedsDisplay();
    }

    void draw(QPainter& painter) override
    {
        if (m_image.isNull())
            return;
        const Rect b = bounds();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height), m_image);
    }

private:
    QImage m_image;
};

// What covers a view while it turns. Touches land on it and go on to the view
// itself, never to a button of either face half-turned.
class FlipOverlay : public View {
public:
    using View::View;
};

// A face turned edge-on: not quite zero, so the painter is never handed a
// singular transform.
const AffineTransform kEdgeOn = AffineTransform::scale(0.0001f, 1);

} // namespace

void flipTransition(View& view, double duration, const std::function<void()>& changes)
{
    assertMainThread(view, "flipTransition");
    // A turn still running ends now: its overlay must not be in the pictures.
    const auto subviews = view.subviews();
    for (const auto& subview : subviews) {
        if (dynamic_cast<FlipOverlay*>(subview.get()))
            subview->removeFromSuperview();
    }

    // Two pixels a point, so the faces stay sharp on a HiDPI screen.
    constexpr float kSnapshotScale = 2;
    QImage oldFace = renderToImage(view, kSnapshotScale);
    if (changes)
        changes();
    if (!(duration > 0))
        return;
    QImage newFace = renderToImage(view, kSnapshotScale);

    const Rect area = view.bounds();
    auto overlay = std::make_shared<FlipOverlay>(area);
    overlay->setBackgroundColor(Color::black());
    auto face = std::make_shared<SnapshotView>(Rect{{0, 0}, area.size}, std::move(oldFace));
    overlay->addSubview(face);
    view.addSubview(overlay);

    // The second half ends when the whole turn is due, however late the first
    // half's completion runs.
    const double end = Animator::shared().now() + duration;
    View::animate(
        duration / 2, [&] { face->setTransform(kEdgeOn); },
        [overlay, face, newFace = std::move(newFace), end](bool) mutable {
            if (!overlay->superview())
                return; // a newer turn took over
            face->setImage(std::move(newFace));
            const double remaining = end - Animator::shared().now();
            if (!(remaining > 0)) {
                overlay->removeFromSuperview();
                return;
            }
            View::animate(
                remaining, [&] { face->setTransform(AffineTransform::identity()); },
                [overlay](bool) { overlay->removeFromSuperview(); });
        });
}

} // namespace platform
