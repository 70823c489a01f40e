#pragma once

#include "Platform/Geometry.h"
#include "Platform/Image.h"
#include "Platform/View.h"

#include <cstdint>
#include <memory>

namespace platform {
class ImageView;
class Label;
} // namespace platform

// The transparent overlay over the displayed photo: the four corners the user
// places on the page, the quadrilateral they span and a round handle at each.
//
// Its coordinates are those of the photo's image view: screen points from the
// top-left corner of the displayed photo, unmagnified (the magnifier scales
// the image view and this overlay together). It takes no touches itself; the
// corner selection view moves its points. Main thread only.
class DrawView : public platform::View {
public:
    static constexpr float kHandleRadius = 10.0f;

    // Covers its parent exactly, whatever origin `frame` has: the centre goes
    // to (width / 2, height / 2). The corners start 5% in from each side, in
    // handle order (top-left, top-right, bottom-right, bottom-left).
    explicit DrawView(platform::Rect frame);

    // The corners, in handle order. Callers read and move them in place and
    // then mark the overlay for redrawing; nothing reorders them.
    platform::Quad& points() { return m_points; }
    const platform::Quad& points() const { return m_points; }
    std::uint32_t count() const { return static_cast<std::uint32_t>(m_points.size()); }

    // The quadrilateral filled in translucent blue (non-zero rule) and
    // outlined in translucent red, then an outlined circle at each corner.
    void draw(QPainter& painter) override;

    // The index of the corner nearest to `p`; on a tie the lower index. There
    // is no pick radius: any position picks a corner.
    int getClosest(platform::Point p) const;
    static float distance(platform::Point p, platform::Point q);

private:
    platform::Quad m_points;
};

// The content of the corner selection screen: the photo fitted on a grey
// background, the corner overlay on it, and the header "Drag Corners to
// Document" over the top until the first touch.
//
// A finger that goes down on the view magnifies the photo 2x about itself;
// its first movement picks the nearest corner, and from then on the corner
// follows the finger, measured with the magnification undone, so on the
// magnified photo it stays under the finger. Lifting the finger inside the
// view takes the magnification back. Main thread only.
class DetailView : public platform::View {
public:
    static constexpr double kHeaderFadeSeconds = 0.75;
    static constexpr double kMagnifySeconds = 0.15;

    // Places an image of the image's displayed size inside `frame` with its
    // proportions kept and centred, relative to the frame's top-left corner
    // (the frame's own origin is ignored). Not rounded. An image without
    // pixels gives an empty rectangle in the middle.
    static platform::Rect findOptimalFrameForImage(const platform::Image& image, platform::Rect frame);

    DetailView(std::shared_ptr<const platform::Image> image, platform::Rect frame);

    const std::shared_ptr<platform::ImageView>& scanImageView() const { return m_scanImageView; }
    const std::shared_ptr<platform::Label>& header() const { return m_header; }
    const std::shared_ptr<platform::Label>& hdrbg1() const { return m_hdrbg1; }
    const std::shared_ptr<platform::Label>& hdrbg2() const { return m_hdrbg2; }
    const std::shared_ptr<DrawView>& dv() const { return m_dv; }

    bool headerIsVisible() const { return m_headerIsVisible; }
    void setHeaderIsVisible(bool visible) { m_headerIsVisible = visible; }
    // The last finger position used for dragging, in image-view coordinates.
    platform::Point startTouchPosition() const { return m_startTouchPosition; }
    void setStartTouchPosition(platform::Point p) { m_startTouchPosition = p; }
    // The corner being dragged; -1 until the current touch has moved.
    std::int32_t tracking() const { return m_tracking; }
    // True once a finger has gone down on the photo: from then on the corners
    // are the user's, and nothing else moves them.
    bool cornersTouched() const { return m_cornersTouched; }

    // Moves the corners to `points` (the overlay's coordinates, handle order)
    // and marks the overlay for redrawing, unless the user has touched the
    // photo. Returns whether they moved.
    bool placeCorners(const platform::Quad& points);

    // Fades the header out for good over kHeaderFadeSeconds if it is still
    // shown; the screen does the same when processing starts.
    void fadeHeader();

    void touchesBegan(const platform::TouchSet& touches) override;
    void touchesMoved(const platform::TouchSet& touches) override;
    void touchesEnded(const platform::TouchSet& touches) override;
    void touchesCancelled(const platform::TouchSet& touches) override;

    // Takes the magnification back if `position` (this view's coordinates)
    // lies in the view's frame.
    void dispatchTouchEndEvent(platform::View* view, platform::Point position);
    // Magnifies `view` 2x about `anchor` (this view's coordinates), animated.
    void animateFirstTouchAtPoint(platform::Point anchor, platform::View* view);
    // Gives `view` back its identity transform, animated.
    void animateView(platform::View* view, platform::Point position);

private:
    bool isInsideFrame(platform::Point p) const { return frame().contains(p); }

    std::shared_ptr<platform::ImageView> m_scanImageView;
    std::shared_ptr<platform::Label> m_header;
    std::shared_ptr<platform::Label> m_hdrbg1;
    std::shared_ptr<platform::Label> m_hdrbg2;
    std::shared_ptr<DrawView> m_dv;
    bool m_headerIsVisible = true;
    platform::Point m_startTouchPosition;
    std::int32_t m_tracking = -1;
    bool m_cornersTouched = false;
};
