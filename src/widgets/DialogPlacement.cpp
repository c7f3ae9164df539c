#include "widgets/DialogPlacement.h"

#include "base/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace {

class ShowPlacer : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Show arrives before the window is mapped, so the dialog appears where it belongs.
        if (event->type() == QEvent::Show && watched == parent())
            PlaceOverParent(static_cast<QWidget *>(watched));
        return false;
    }
};

} // namespace

QList<QRect> AvailableScreenAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

void PlaceOverParent(QWidget *dialog)
{
    QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : QApplication::activeWindow();
    if (owner == dialog)
        owner = nullptr;
    const QRect ownerFrame = owner ? owner->frameGeometry() : QRect();
    QScreen *screen = owner ? QGuiApplication::screenAt(ownerFrame.center()) : nullptr;
    if (!screen)
        screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();

    if (!dialog->testAttribute(Qt::WA_Resized))
        dialog->adjustSize();
    // The dialog's own frame is not known before it is mapped; the owner's frame is the same window
    // manager's, so its borders stand in for the dialog's.
    QMargins frame;
    if (owner) {
        const QRect client = owner->geometry();
        frame = QMargins(client.left() - ownerFrame.left(), client.top() - ownerFrame.top(),
                         ownerFrame.right() - client.right(), ownerFrame.bottom() - client.bottom());
    }
    const QSize frameSize = dialog->size().grownBy(frame);
    const QPoint frameTopLeft = CentredInside(frameSize, owner ? ownerFrame : area, area);
    dialog->setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), dialog->size()));
}

void KeepOverParent(QWidget *dialog)
{
    dialog->installEventFilter(new ShowPlacer(dialog));
}
