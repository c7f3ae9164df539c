#pragma once
// Where windows go on the screens. Pure rectangle arithmetic in global coordinates, so that the rules
// are the same for every window and can be checked without a display.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Rows at the top of a window that must stay on a screen so that its title bar can be grabbed.
inline constexpr int TitleGripHeight = 30;
// Width of the title bar that must stay on a screen.
inline constexpr int TitleGripWidth = 100;

// True when the window's title strip (its top TitleGripHeight rows, at least TitleGripWidth of them wide
// or the window's whole width when narrower) lies on one of the available areas.
bool TitleReachable(const QRect &window, const QList<QRect> &available);

// A stored window rectangle as it may be restored: unchanged when its title is reachable; otherwise moved
// (not resized) onto the available area it overlaps most, or the first one, as far inside as it fits, with
// its top-left corner on the area when it is larger. No areas: unchanged.
QRect KeepReachable(const QRect &window, const QList<QRect> &available);

// The top-left corner of a window of `size` centred over `parent`, then moved as far inside `area` as
// it fits (top-left on the area when it is larger). All three in the same terms (frame or client).
QPoint CentredInside(const QSize &size, const QRect &parent, const QRect &area);
