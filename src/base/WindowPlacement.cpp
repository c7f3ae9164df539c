/*
 * Window rectangles are checked and corrected against the screens' available areas with integer
 * arithmetic. A window whose title strip is reachable keeps its place. Otherwise it is moved onto
 * the area it overlaps most, as far inside as it fits.
 */
#include "base/WindowPlacement.h"

#include <algorithm>

namespace {

// Moves the rectangle as far inside the area as it fits; a larger one gets the area's top-left corner.
QRect moveInside(QRect r, const QRect &area)
{
    // min keeps the right edge inside the area and max puts the left edge on it when the window is
    // wider. For an area 0..1919 and width 800, left 1500 becomes min(1500, 1120) = 1120; with
    // width 2500, min gives -580 and max gives 0.
    const int left = std::max(area.left(), std::min(r.left(), area.right() + 1 - r.width()));
    const int top = std::max(area.top(), std::min(r.top(), area.bottom() + 1 - r.height()));
    r.moveTopLeft(QPoint(left, top));
    return r;
}

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

} // namespace

bool TitleReachable(const QRect &window, const QList<QRect> &available)
{
    const int gripWidth = std::min(window.width(), TitleGripWidth);
    const int gripHeight = std::min(window.height(), TitleGripHeight);
    const QRect strip(window.left(), window.top(), window.width(), gripHeight);
    return std::any_of(available.cbegin(), available.cend(), [&](const QRect &area) {
        const QRect common = strip.intersected(area);
        // The strip's top row and its full grip height must lie on a single area, and that area
        // must hold at least the grip width of it.
        return !common.isEmpty() && common.top() == strip.top() && common.height() == gripHeight
               && common.width() >= gripWidth;
    });
}

QRect KeepReachable(const QRect &window, const QList<QRect> &available)
{
    if (available.isEmpty() || TitleReachable(window, available))
        return window;
    // Starting from the first area makes it the choice when nothing overlaps. The strict
    // comparison keeps the earlier area on ties.
    const QRect *best = &available.first();
    for (const QRect &area : available) {
        if (overlap(window, area) > overlap(window, *best))
            best = &area;
    }
    return moveInside(window, *best);
}

QPoint CentredInside(const QSize &size, const QRect &parent, const QRect &area)
{
    QRect r(QPoint(0, 0), size);
    r.moveCenter(parent.center());
    return moveInside(r, area).topLeft();
}
