#include "Platform/FlipTransition.h"

#include "Platform/Animation.h"
#include "Platform/Render.h"

#include <QPainter>

#include <memory>

namespace platform {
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
