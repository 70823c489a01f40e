/*
 * Implements the view tree. Each view keeps model geometry and appearance, an optional running
 * transition per animatable property, and an owned list of subviews with a raw pointer back to its
 * superview. A setter compares with the model value, starts a transition from the presented value
 * when the animator has a duration open, stores the new value and marks the view, which climbs to
 * the root and calls frameRequested. Point conversion and hit-testing walk superview or subview
 * chains, applying each view's transform about its centre. Touch handlers forward up the superview
 * chain until a subclass handles them.
 */
#include "Platform/View.h"

#include "Platform/Log.h"
#include "Platform/RunLoop.h"
#include "Platform/Window.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cassert>

namespace platform {
namespace {

// Centre of a rectangle: {{10,20},{100,50}} gives (60,45).
Point midpoint(const Rect& r)
{
    return {r.origin.x + r.size.width * 0.5f, r.origin.y + r.size.height * 0.5f};
}

} // namespace

void assertMainThread([[maybe_unused]] const View& view, [[maybe_unused]] const char* where)
{
#ifndef NDEBUG
    // Stops only when an application exists, the caller is off the main thread and the tree hangs
    // from a window with a screen host; detached trees may be built on any thread.
    if (QCoreApplication::instance() && !isMainThread() && view.window() && view.window()->screenHost()) {
        log("%s called off the main thread", where);
        assert(!"views belong to the main thread");
    }
#endif
}

// The frame is split into a centre and zero-origin bounds: frame {{10,20},{100,50}} gives centre
// (60,45) and bounds {{0,0},{100,50}}.
View::View(Rect frame)
    : m_center(midpoint(frame))
    , m_bounds{{0, 0}, frame.size}
{
}

View::~View()
{
    // The shared animator is told to forget this view before it goes; subviews still held
    // elsewhere get a null superview rather than a dangling pointer.
    Animator::shared().forget(this);
    for (auto& subview : m_subviews)
        subview->m_superview = nullptr;
}

// Opens an animation block, runs the changes so their setters see the block's duration, then
// commits; the completion is handed to the animator.
void View::animate(double duration, const std::function<void()>& changes, Animator::Completion completion)
{
    Animator& animator = Animator::shared();
    animator.begin(duration, std::move(completion));
    if (changes)
        changes();
    animator.commit();
}

template <typename T>
void View::startTransition(std::optional<Transition<T>>& transition, const T& onScreen, const T& target)
{
    Animator& animator = Animator::shared();
    // With a duration, a transition from the drawn value to the target is stored and the view is
    // tracked; without one, any running transition is dropped so the new model value shows at
    // once.
    if (const auto duration = animator.currentDuration()) {
        // A property already on its way starts again from where it is drawn.
        transition = Transition<T>{onScreen, target, animator.now(), *duration};
        animator.track(this);
    } else {
        transition.reset();
    }
}

// -- Geometry ---------------------------------------------------------------

void View::setCenter(Point center)
{
    assertMainThread(*this, "View::setCenter");
    // Equal values return before marking, so a repeated set causes no redraw and does not restart
    // a running transition.
    if (center == m_center)
        return;
    // The presented centre is read before m_center changes, so the transition starts from what is
    // drawn now.
    startTransition(m_centerTransition, presentedCenter(), center);
    m_center = center;
    setNeedsDisplay();
}

void View::setBounds(Rect bounds)
{
    assertMainThread(*this, "View::setBounds");
    if (bounds == m_bounds)
        return;
    startTransition(m_boundsTransition, presentedBounds(), bounds);
    m_bounds = bounds;
    setNeedsDisplay();
}

void View::setTransform(const AffineTransform& transform)
{
    assertMainThread(*this, "View::setTransform");
    if (transform == m_transform)
        return;
    startTransition(m_transformTransition, presentedTransform(), transform);
    m_transform = transform;
    setNeedsDisplay();
}

Rect View::frame() const
{
    const Size size = m_bounds.size;
    // Without a transform the frame is the bounds' size centred on m_center: centre (60,45), size
    // 100x50 gives {{10,20},{100,50}}.
    if (m_transform.isIdentity())
        return {{m_center.x - size.width * 0.5f, m_center.y - size.height * 0.5f}, size};
    // Otherwise the bounds, placed around the origin, are transformed, and the bounding box is
    // moved by the centre; a quarter turn of 100x50 gives a 50x100 frame.
    const Rect transformed = m_transform.boundingBox(Rect{{-size.width * 0.5f, -size.height * 0.5f}, size});
    return {{m_center.x + transformed.origin.x, m_center.y + transformed.origin.y}, transformed.size};
}

void View::setFrame(Rect frame)
{
    // Centre and size go through their own setters, so each may start its own transition; the
    // bounds' origin and the transform are kept.
    setCenter(midpoint(frame));
    setBounds({m_bounds.origin, frame.size});
}

void View::setClipsToBounds(bool clips)
{
    assertMainThread(*this, "View::setClipsToBounds");
    if (clips == m_clipsToBounds)
        return;
    m_clipsToBounds = clips;
    setNeedsDisplay();
}

// -- Appearance -------------------------------------------------------------

void View::setHidden(bool hidden)
{
    assertMainThread(*this, "View::setHidden");
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    setNeedsDisplay();
}

void View::setAlpha(float alpha)
{
    assertMainThread(*this, "View::setAlpha");
    // Clamps to 0..1, and NaN fails alpha > 0 and becomes 0: 1.5 gives 1, -0.2 gives 0.
    alpha = alpha > 0 ? std::min(alpha, 1.0f) : 0.0f;
    if (alpha == m_alpha)
        return;
    startTransition(m_alphaTransition, presentedAlpha(), alpha);
    m_alpha = alpha;
    setNeedsDisplay();
}

void View::setBackgroundColor(Color color)
{
    assertMainThread(*this, "View::setBackgroundColor");
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    setNeedsDisplay();
}

float View::presentedAlpha() const
{
    // Read at the animator's current time, so every presented getter in one frame agrees on the
    // moment.
    return presentedValue(m_alphaTransition, m_alpha, Animator::shared().now());
}

AffineTransform View::presentedTransform() const
{
    return presentedValue(m_transformTransition, m_transform, Animator::shared().now());
}

Point View::presentedCenter() const
{
    return presentedValue(m_centerTransition, m_center, Animator::shared().now());
}

Rect View::presentedBounds() const
{
    return presentedValue(m_boundsTransition, m_bounds, Animator::shared().now());
}

bool View::settleTransitions(double now)
{
    bool running = false;
    // Each finished transition is reset before the check, so `running` is true only if one of the
    // four is still going; all four are settled on every call.
    auto settle = [&](auto& transition) {
        if (transition && transition->isFinishedAt(now))
            transition.reset();
        running = running || transition.has_value();
    };
    settle(m_alphaTransition);
    settle(m_transformTransition);
    settle(m_centerTransition);
    settle(m_boundsTransition);
    return running;
}

// -- Tree -------------------------------------------------------------------

void View::addSubview(std::shared_ptr<View> view)
{
    // A null sibling is never found, so the view goes to the end of the list, which is drawn on
    // top.
    insertSubviewAbove(std::move(view), nullptr);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling)
{
    // Offset 0 inserts at the sibling's index (below it), offset 1 just after it (above it).
    insertSubview(std::move(view), sibling, 0);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling)
{
    insertSubview(std::move(view), sibling, 1);
}

void View::insertSubview(std::shared_ptr<View> view, const View* sibling, int offset)
{
    assertMainThread(*this, "View::addSubview");
    if (!view)
        return;
    // Walks from this view up to the root; meeting `view` there means it is this view or an
    // ancestor, and adding it would make a cycle.
    for (const View* ancestor = this; ancestor; ancestor = ancestor->m_superview) {
        if (ancestor == view.get()) {
            log("View: refused to add a view inside itself");
            return;
        }
    }
    // The local shared_ptr keeps `view` alive through its removal; re-adding to this same view
    // erases the old entry before the new insert.
    view->removeFromSuperview();
    view->m_superview = this;
    // Found after the removal, which may have moved the sibling's index.
    auto position = std::find_if(m_subviews.begin(), m_subviews.end(),
                                 [sibling](const auto& subview) { return subview.get() == sibling; });
    if (position != m_subviews.end())
        position += offset;
    m_subviews.insert(position, std::move(view));
    setNeedsDisplay();
}

void View::removeFromSuperview()
{
    assertMainThread(*this, "View::removeFromSuperview");
    View* superview = m_superview;
    if (!superview)
        return;
    // The old superview is marked because the area this view covered there changes.
    superview->setNeedsDisplay();
    m_superview = nullptr;
    auto& siblings = superview->m_subviews;
    // The superview's reference may be the last one: erase it as the final step.
    auto entry = std::find_if(siblings.begin(), siblings.end(),
                              [this](const auto& sibling) { return sibling.get() == this; });
    if (entry != siblings.end())
        siblings.erase(entry);
}

Window* View::window() const
{
    // Climbs to the root; the result is non-null only if the root is a Window, so a subtree taken
    // off its window has none.
    const View* root = this;
    while (root->m_superview)
        root = root->m_superview;
    return dynamic_cast<Window*>(const_cast<View*>(root));
}

// -- Coordinates ------------------------------------------------------------

Point View::convertToSuperview(Point p) const
{
    // Offsets from the bounds' middle, transforms, then adds the centre: bounds {{0,0},{100,50}},
    // centre (60,45), identity transform map local (0,0) to (10,20).
    const Point mid = midpoint(m_bounds);
    const Point turned = m_transform.apply(Point{p.x - mid.x, p.y - mid.y});
    return {m_center.x + turned.x, m_center.y + turned.y};
}

std::optional<Point> View::convertFromSuperview(Point p) const
{
    // The inverse of convertToSuperview: subtract the centre, apply the inverse transform, add the
    // bounds' middle; a zero scale has no inverse and yields nothing.
    const auto inverse = m_transform.inverse();
    if (!inverse)
        return std::nullopt;
    const Point mid = midpoint(m_bounds);
    const Point local = inverse->apply(Point{p.x - m_center.x, p.y - m_center.y});
    return Point{mid.x + local.x, mid.y + local.y};
}

std::optional<Point> View::convertPoint(Point p, const View* other) const
{
    // Up from this view to the first view that is also above `other` (or to
    // the screen), then down to `other`: the shortest way, so positions
    // within one subtree lose no precision through the root.
    std::vector<const View*> otherChain;
    // `other` and its ancestors, nearest first; empty when `other` is nullptr, so the climb below
    // goes all the way to screen coordinates.
    for (const View* v = other; v; v = v->m_superview)
        otherChain.push_back(v);
    Point q = p;
    const View* v = this;
    auto meeting = otherChain.end();
    // Converts up through each superview until reaching a view on otherChain; if none is met, q
    // ends in screen coordinates and `meeting` stays at the end.
    while (v) {
        meeting = std::find(otherChain.begin(), otherChain.end(), v);
        if (meeting != otherChain.end())
            break;
        q = v->convertToSuperview(q);
        v = v->m_superview;
    }
    // The reverse iterator starts at the meeting view's child on the way to `other` (at the root
    // when `meeting` is the end) and descends to `other` itself; when `other` is the meeting view,
    // nothing descends.
    for (auto down = std::make_reverse_iterator(meeting); down != otherChain.rend(); ++down) {
        const auto local = (*down)->convertFromSuperview(q);
        if (!local)
            return std::nullopt;
        q = *local;
    }
    return q;
}

std::optional<Point> View::convertPointFrom(Point p, const View* other) const
{
    // With a source view, the conversion is that view's convertPoint to this one.
    if (other)
        return other->convertPoint(p, this);
    // From the screen: collect this view and its ancestors, then apply convertFromSuperview from
    // the root down.
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->m_superview)
        chain.push_back(v);
    Point q = p;
    for (auto down = chain.rbegin(); down != chain.rend(); ++down) {
        const auto local = (*down)->convertFromSuperview(q);
        if (!local)
            return std::nullopt;
        q = *local;
    }
    return q;
}

// -- Touches ----------------------------------------------------------------

bool View::pointInside(Point p) const
{
    return m_bounds.contains(p);
}

View* View::hitTest(Point p)
{
    // These views end the search here, so their subviews are never visited.
    if (m_hidden || m_alpha <= 0 || !m_userInteractionEnabled)
        return nullptr;
    const bool inside = pointInside(p);
    // Without clipping, a subview that sticks out of the bounds can still be hit at a point
    // outside this view.
    if (m_clipsToBounds && !inside)
        return nullptr;
    // Last subview first, because later ones are drawn on top; each child gets the point in its
    // own coordinates.
    for (auto child = m_subviews.rbegin(); child != m_subviews.rend(); ++child) {
        const auto local = (*child)->convertFromSuperview(p);
        if (!local)
            continue;
        if (View* hit = (*child)->hitTest(*local))
            return hit;
    }
    // A point outside the bounds never hits this view itself, even without clipping.
    return inside ? this : nullptr;
}

void View::touchesBegan(const TouchSet& touches)
{
    // A root with no superview drops the touches.
    if (m_superview)
        m_superview->touchesBegan(touches);
}

void View::touchesMoved(const TouchSet& touches)
{
    if (m_superview)
        m_superview->touchesMoved(touches);
}

void View::touchesEnded(const TouchSet& touches)
{
    if (m_superview)
        m_superview->touchesEnded(touches);
}

void View::touchesCancelled(const TouchSet& touches)
{
    if (m_superview)
        m_superview->touchesCancelled(touches);
}

// -- Drawing ----------------------------------------------------------------

void View::setNeedsDisplay()
{
    // Only this view is marked; the frame request goes to the root, whose frameRequested does
    // nothing unless overridden (a window forwards it).
    m_needsDisplay = true;
    View* root = this;
    while (root->m_superview)
        root = root->m_superview;
    root->frameRequested();
}

// A plain view paints nothing of its own beyond the background the renderer fills.
void View::draw(QPainter&)
{
}

} // namespace platform
