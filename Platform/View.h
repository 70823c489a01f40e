#pragma once

#include "Platform/Animation.h"
#include "Platform/Color.h"
#include "Platform/Geometry.h"
#include "Platform/Touch.h"

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace platform {

class Window;

// A rectangle of the screen that draws itself and takes touches.
//
// Geometry: a view has bounds (its own coordinate space: a rectangle whose
// origin is what its top-left corner shows), a centre in its superview's
// coordinates, and a transform applied about that centre. Its frame, the
// rectangle it covers in the superview, is derived from those three.
//
// Drawing: draw() paints the view in its own coordinates; renderView()
// (Platform/Render.h) paints a whole tree. A setter that changes what is seen
// marks the view for redrawing, which asks the screen host for a frame; marks
// made before that frame merge into it.
//
// Animation: alpha, transform, centre, bounds and frame animate when changed
// inside View::animate(). The getters return the model value at once; the
// presented...() getters return what is drawn now.
//
// A view owns its subviews and knows its superview without owning it. Views
// on a screen belong to the main thread: debug builds assert it in the
// mutators.
class View : public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Runs `changes` inside an animation block of `duration` seconds; the
    // completion, if any, runs once the time is up.
    static void animate(double duration, const std::function<void()>& changes,
                        Animator::Completion completion = {});

    // -- Geometry --------------------------------------------------------
    Point center() const { return m_center; }
    void setCenter(Point center);
    Rect bounds() const { return m_bounds; }
    void setBounds(Rect bounds);
    const AffineTransform& transform() const { return m_transform; }
    void setTransform(const AffineTransform& transform);
    // In the superview's coordinates: the smallest rectangle holding the
    // bounds as transformed about the centre. Setting it sets the centre to
    // its middle and the bounds' size to its size (the transform stays).
    Rect frame() const;
    void setFrame(Rect frame);

    // Children are drawn, and can be touched, only inside the bounds.
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);

    // -- Appearance ------------------------------------------------------
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    // Clamped to 0..1; NaN counts as 0.
    float alpha() const { return m_alpha; }
    void setAlpha(float alpha);
    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(Color color);

    // What is drawn at this moment (the model value when nothing animates).
    float presentedAlpha() const;
    AffineTransform presentedTransform() const;
    Point presentedCenter() const;
    Rect presentedBounds() const;

    // -- Tree ------------------------------------------------------------
    // Moves `view` here from wherever it was, on top of the others. Adding
    // the view itself or one of its ancestors would make a loop and is
    // refused with a logged line.
    void addSubview(std::shared_ptr<View> view);
    // The same, placed directly below or above `sibling` (on top when
    // `sibling` is not a subview of this view).
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    View* superview() const { return m_superview; }
    // The window at the root of this view's tree, or none.
    Window* window() const;

    // -- Coordinates -----------------------------------------------------
    // A position given in this view's coordinates, as the superview sees it.
    Point convertToSuperview(Point p) const;
    // A position in the superview's coordinates, in this view's; nothing when
    // the transform cannot be inverted.
    std::optional<Point> convertFromSuperview(Point p) const;
    // A position in this view's coordinates, in `other`'s (nullptr: the
    // screen's, the coordinates the root window's frame is given in). Views
    // of different trees meet in screen coordinates. Nothing when a transform
    // on the way down to `other` cannot be inverted.
    std::optional<Point> convertPoint(Point p, const View* other) const;
    // A position in `other`'s coordinates (nullptr: the screen's) in this
    // view's.
    std::optional<Point> convertPointFrom(Point p, const View* other) const;

    // -- Touches ---------------------------------------------------------
    // Views that take no touches are passed over by hit-testing.
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    // Without it a view is given only one finger at a time.
    bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool enabled) { m_multipleTouchEnabled = enabled; }

    // The frontmost view at `p` (this view's coordinates) that takes touches:
    // a subview under the point, else this view if the point is inside its
    // bounds. Hidden, fully transparent and non-interactive views, and views
    // whose transform cannot be inverted, are skipped with their subviews; a
    // view that clips its children is hit only inside its bounds.
    virtual View* hitTest(Point p);
    virtual bool pointInside(Point p) const;

    // A touch began in this view, or moved, ended or was cancelled. A view
    // that does not handle touches passes them to its superview.
    virtual void touchesBegan(const TouchSet& touches);
    virtual void touchesMoved(const TouchSet& touches);
    virtual void touchesEnded(const TouchSet& touches);
    virtual void touchesCancelled(const TouchSet& touches);

    // -- Drawing ---------------------------------------------------------
    // Asks for this view to be drawn anew in the next frame.
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    // Paints the view's own content in its own coordinates (the background
    // colour is already filled). The painter's state is the caller's: it is
    // saved and restored around this call.
    virtual void draw(QPainter& painter);

    // For the renderer and the animator.
    void didDisplay() { m_needsDisplay = false; }
    // Drops the transitions that have ended; true while one still runs.
    bool settleTransitions(double now);

protected:
    // The root of a tree was asked for a frame; a window forwards it to its
    // screen host.
    virtual void frameRequested() {}

private:
    void insertSubview(std::shared_ptr<View> view, const View* sibling, int offset);
    template <typename T>
    void startTransition(std::optional<Transition<T>>& transition, const T& onScreen, const T& target);

    Point m_center;
    Rect m_bounds;
    AffineTransform m_transform;
    bool m_clipsToBounds = false;
    bool m_hidden = false;
    float m_alpha = 1;
    Color m_backgroundColor = Color::clear();
    bool m_userInteractionEnabled = true;
    bool m_multipleTouchEnabled = false;
    bool m_needsDisplay = true;

    std::optional<Transition<float>> m_alphaTransition;
    std::optional<Transition<AffineTransform>> m_transformTransition;
    std::optional<Transition<Point>> m_centerTransition;
    std::optional<Transition<Rect>> m_boundsTransition;

    std::vector<std::shared_ptr<View>> m_subviews;
    View* m_superview = nullptr;
};

// Views on a screen are main-thread objects: debug builds stop at a mutator
// called from another thread while the view's tree is on a screen host. A
// tree that is on no screen yet may be built anywhere, as a layout is.
void assertMainThread(const View& view, const char* where);

} // namespace platform
