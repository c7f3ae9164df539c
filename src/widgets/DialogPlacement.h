#pragma once
// Every dialog opens over the window it belongs to and inside that window's screen, whatever the
// window manager would choose: one rule for the settings dialog, the camera-clock dialog, the file
// dialogs and the message boxes.

#include <QList>
#include <QRect>

class QWidget;

// The available areas of all screens (without panels and task bars).
QList<QRect> AvailableScreenAreas();

// Places the dialog now: centred over its parent window (the active window when it has no parent),
// inside the available area of the parent's screen.
void PlaceOverParent(QWidget *dialog);

// Places the dialog that way every time it is shown.
void KeepOverParent(QWidget *dialog);
