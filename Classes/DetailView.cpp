/*
 * Shows the photo fitted on a grey background with the corner overlay and a header on top, and
 * lets the user drag the overlay's corners with one finger. DetailView builds the stack: it fits
 * an ImageView into its frame, puts the DrawView inside the image view so any transform on the
 * image view scales both, and adds two translucent bands and the header label above. The touch
 * handlers run in order and share m_startTouchPosition, m_tracking and m_cornersTouched.
 * touchesBegan records the start and magnifies, touchesMoved picks a corner and shifts it, and
 * touchesEnded undoes the magnification. Once a touch has begun, placeCorners refuses to move the
 * corners.
 */
#include "Classes/DetailView.h"

#include "Platform/ImageView.h"
#include "Platform/Label.h"
#include "Platform/Log.h"

#include <QPainter>

#include <cmath>

using platform::Point;
using platform::Rect;

// -- DrawView -----------------------------------------------------------------

DrawView::DrawView(Rect frame)
    : View(frame)
{
    setBackgroundColor(platform::Color::clear());
    const float w = frame.size.width;
    const float h = frame.size.height;
    // The centre is set in the parent's coordinates, so this moves the origin to (0, 0): a frame
    // {{10, 20}, {300, 400}} gets centre (150, 200) and origin (0, 0).
    setCenter({w * 0.5f, h * 0.5f});
    // With the origin at (0, 0), the centre read back is also the middle of the view's own area.
    // For 300 x 400 the corners land at x 15 and 285 and at y 20 and 380, 5% in from each side.
    const Point c = center();
    const double cx = c.x;
    const double cy = c.y;
    const float w9 = static_cast<float>(0.9 * w);
    const float h9 = static_cast<float>(0.9 * h);
    const double halfW = 0.5 * w9;
    const double halfH = 0.5 * h9;
    m_points = {Point{static_cast<float>(cx - halfW), static_cast<float>(cy - halfH)},
                Point{static_cast<float>(cx + halfW), static_cast<float>(cy - halfH)},
                Point{static_cast<float>(cx + halfW), static_cast<float>(cy + halfH)},
                Point{static_cast<float>(cx - halfW), static_cast<float>(cy + halfH)}};
}

void DrawView::draw(QPainter& painter)
{
    const QColor stroke = QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.7f);
    const QColor fill = QColor::fromRgbF(0.0f, 0.0f, 1.0f, 0.5f);
    // The fill and the outline are both built from this one copy, so they show the same four
    // corners in the same order.
    QPointF corners[4];
    for (std::size_t i = 0; i < m_points.size(); ++i)
        corners[i] = QPointF(m_points[i].x, m_points[i].y);

    // The overlay is redrawn on every frame of a drag, magnified on a HiDPI
    // screen, so it is drawn the fast way: the fill without antialiasing,
    // since its edges lie under the outline, and the outline as four lines
    // rather than a stroked path, which costs several times more. Crossed
    // corners make a self-intersecting outline; the non-zero rule fills both
    // of its loops, as the user drew them.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPolygon(corners, 4, Qt::WindingFill);

    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(stroke, 2.0);
    // Flat ends, so the translucent lines do not overlap, and darken, where
    // they meet at a corner.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Each line joins one corner to the next and the last joins back to the first, so the outline
    // follows handle order.
    const QLineF outline[4] = {{corners[0], corners[1]}, {corners[1], corners[2]},
                               {corners[2], corners[3]}, {corners[3], corners[0]}};
    painter.drawLines(outline, 4);
    // The pen is still set and there is no brush, so each handle is an outlined circle of
    // kHandleRadius around its corner.
    for (const QPointF& corner : corners)
        painter.drawEllipse(corner, kHandleRadius, kHandleRadius);
}

float DrawView::distance(Point p, Point q)
{
    const float dx = q.x - p.x;
    const float dy = q.y - p.y;
    return std::sqrt(dx * dx + dy * dy);
}

int DrawView::getClosest(Point p) const
{
    // The large starting value lets the first corner win on the first pass, and the strict
    // comparison keeps the earlier index on a tie. A point more than 1e7 away from every corner
    // picks index 0.
    float best = 10000000.0f;
    int result = 0;
    for (std::uint32_t i = 0; i < count(); ++i) {
        const float d = distance(p, m_points[i]);
        if (best > d) {
            best = d;
            result = static_cast<int>(i);
        }
    }
    return result;
}

// -- DetailView ---------------------------------------------------------------

Rect DetailView::findOptimalFrameForImage(const platform::Image& image, Rect frame)
{
    const platform::Size size = image.size();
    const float W = frame.size.width;
    const float H = frame.size.height;
    // The larger of the two ratios marks the side that limits the fit. For a 640 x 480 image in
    // 320 x 420, rW = 2 and rH ≈ 1.14, so r = 2, the size is 320 x 240 and the origin is (0, 90).
    const float rW = size.width / W;
    const float rH = size.height / H;
    const float r = rW > rH ? rW : rH;
    // This catches a ratio of zero, a NaN from 0/0, and an infinite ratio from a frame with no
    // width or height.
    if (!(r > 0) || !std::isfinite(r))
        return {{W * 0.5f, H * 0.5f}, {0, 0}};
    const float w = size.width / r;
    const float h = size.height / r;
    return {{(W - w) * 0.5f, (H - h) * 0.5f}, {w, h}};
}

DetailView::DetailView(std::shared_ptr<const platform::Image> image, Rect frame)
    : View(frame)
{
    setBackgroundColor({0.5f, 0.5f, 0.5f, 1});
    setMultipleTouchEnabled(true);

    // Without an image the rectangle is empty at the origin, so the image view and the overlay
    // have no size. The fit is computed before `image` is moved away on the next line.
    const Rect fitted = image ? findOptimalFrameForImage(*image, frame) : Rect{};
    m_scanImageView = std::make_shared<platform::ImageView>(std::move(image));
    m_scanImageView->setFrame(fitted);
    m_scanImageView->setClipsToBounds(true);

    // The overlay gets the fitted size, and its constructor moves it to cover the image view from
    // (0, 0).
    m_dv = std::make_shared<DrawView>(fitted);
    m_scanImageView->addSubview(m_dv);
    addSubview(m_scanImageView);

    // The two 50-point bands lie one under the other, at alphas 0.25 and 0.5, behind the 100-point
    // header label that spans both.
    m_hdrbg1 = std::make_shared<platform::Label>(Rect{{0, 0}, {320, 50}});
    m_hdrbg1->setAlpha(0.25f);
    m_hdrbg1->setBackgroundColor(platform::Color::black());

    m_hdrbg2 = std::make_shared<platform::Label>(Rect{{0, 50}, {320, 50}});
    m_hdrbg2->setAlpha(0.5f);
    m_hdrbg2->setBackgroundColor(platform::Color::black());

    m_header = std::make_shared<platform::Label>(Rect{{0, 0}, {320, 100}});
    m_header->setBackgroundColor(platform::Color::clear());
    m_header->setFont(platform::Font::boldSystemFont(18));
    m_header->setText("Drag Corners to Document");
    m_header->setTextColor(platform::Color::white());
    m_header->setTextAlignment(platform::TextAlignment::Center);
    m_header->setNumberOfLines(1);
    m_header->setAlpha(1.0f);

    m_headerIsVisible = true;
    // The order of the subviews puts the header text above both bands.
    addSubview(m_hdrbg1);
    addSubview(m_hdrbg2);
    addSubview(m_header);
}

void DetailView::fadeHeader()
{
    if (m_headerIsVisible) {
        View::animate(kHeaderFadeSeconds, [this] {
            m_header->setAlpha(0);
            m_hdrbg1->setAlpha(0);
            m_hdrbg2->setAlpha(0);
        });
    }
    // The flag is cleared at once, not when the fade ends, so a second call during the fade does
    // not start another.
    m_headerIsVisible = false;
}

bool DetailView::placeCorners(const platform::Quad& points)
{
    if (m_cornersTouched)
        return false;
    m_dv->points() = points;
    m_dv->setNeedsDisplay();
    return true;
}

void DetailView::touchesBegan(const platform::TouchSet& touches)
{
    fadeHeader();
    for (const auto& touch : touches) {
        const auto position = touch->locationInView(this);
        // Positions in this view's coordinates are checked against frame(), and a touch outside it
        // or without a position is ignored.
        if (!position || !isInsideFrame(*position))
            continue;
        // Measured through the magnification in force before this touch.
        const auto start = touch->locationInView(m_scanImageView.get());
        if (!start)
            continue;
        m_startTouchPosition = *start;
        // This resets the choice of corner so the next movement picks one again. When one set
        // holds several touches, each overwrites the start, so the last touch counts.
        m_tracking = -1;
        m_cornersTouched = true;
        platform::log("Touchpoint: %f %f", m_startTouchPosition.x, m_startTouchPosition.y);
        animateFirstTouchAtPoint(*position, m_scanImageView.get());
    }
}

void DetailView::touchesMoved(const platform::TouchSet& touches)
{
    for (const auto& touch : touches) {
        const auto position = touch->locationInView(this);
        if (!position || !isInsideFrame(*position))
            continue;
        const auto p = touch->locationInView(m_scanImageView.get());
        if (!p)
            continue;
        // The delta is taken in the image view's own coordinates, which leaves out its
        // magnification. A move from (100, 50) to (104, 47) shifts the corner by (4, -3).
        const float dx = p->x - m_startTouchPosition.x;
        const float dy = p->y - m_startTouchPosition.y;
        if (m_tracking == -1)
            m_tracking = m_dv->getClosest(*p);
        Point& corner = m_dv->points()[static_cast<std::size_t>(m_tracking)];
        corner.x += dx;
        corner.y += dy;
        m_dv->setNeedsDisplay();
        // Storing the new position makes each move add only the distance since the previous one.
        m_startTouchPosition = *p;
    }
}

void DetailView::touchesEnded(const platform::TouchSet& touches)
{
    for (const auto& touch : touches) {
        // Touches whose position cannot be found in this view are skipped.
        if (const auto position = touch->locationInView(this))
            dispatchTouchEndEvent(touch->view(), *position);
    }
}

void DetailView::touchesCancelled(const platform::TouchSet& touches)
{
    touchesEnded(touches);
}

void DetailView::dispatchTouchEndEvent(platform::View*, Point position)
{
    // The `view` argument is ignored, and only a position inside the frame undoes the
    // magnification.
    if (isInsideFrame(position))
        animateView(m_scanImageView.get(), position);
}

void DetailView::animateFirstTouchAtPoint(Point a, platform::View* view)
{
    View::animate(kMagnifySeconds, [&] {
        const auto scale = platform::AffineTransform::scale(2.0f, 2.0f);
        const Point scaled{static_cast<float>(2.0 * a.x), static_cast<float>(2.0 * a.y)};
        const Point c = view->center();
        // The shift offsets the doubling of the anchor. With anchor (100, 80) and centre (160,
        // 210), it is (100 + 160 - 200, 80 + 210 - 160) = (60, 130).
        const auto shift = platform::AffineTransform::translation((a.x + c.x) - scaled.x, (a.y + c.y) - scaled.y);
        view->setTransform(scale.concatenating(shift));
    });
}

void DetailView::animateView(platform::View* view, Point)
{
    // The position argument is not used, and any magnification is undone completely.
    View::animate(kMagnifySeconds, [view] { view->setTransform(platform::AffineTransform::identity()); });
}
