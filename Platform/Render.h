#pragma once

#include <QImage>

class QPainter;

namespace platform {

class View;

// Paints `view` and its subtree as its superview sees it, onto a painter set
// up in the superview's coordinates, with what is drawn at this moment of any
// animation. Each view is painted inside a saved painter state: translated to
// its centre, its transform applied, translated back by the middle of its
// bounds, its alpha multiplied in, then its background, its draw(), and its
// subviews, clipped to its bounds when it clips them (within its parent's
// clip). Hidden and fully transparent views are skipped with their subviews.
void renderView(QPainter& painter, View& view);

// The view's bounds drawn into a new image at `scale` pixels per point:
// background, content and subviews, with the view's alpha but not its own
// position or transform. Transparent where nothing is drawn.
QImage renderToImage(View& view, float scale);

} // namespace platform
