/*
 * Drives a frameless, always-on-top tool window that takes no focus, holding a bold label and a
 * progress bar. fitToLabel re-lays out and resizes the window whenever the text or the progress
 * maximum changes; a maximum above zero adds the bar. Every progress change emits progressChanged
 * and, while the window is visible, runs pending non-input events so it repaints during the
 * caller's blocking work.
 */
#include "widgets/ProcessingForm.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

TProcessingForm::TProcessingForm(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("ProcessingForm"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(200.0 / 255.0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xFF, 0xC0)); // light green
    setPalette(pal);

    MessageLabel = new QLabel(DefaultMessage, this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    QFont f = MessageLabel->font();
    f.setBold(true);
    MessageLabel->setFont(f);
    QPalette lp = MessageLabel->palette();
    lp.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00)); // maroon
    MessageLabel->setPalette(lp);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // A 0..0 range is the "no maximum" state that fitToLabel reads as "no bar".
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setFormat(QStringLiteral("%v/%m")); // the count of what is done
    ProgressBar1->hide();
    fitToLabel();
}

void TProcessingForm::fitToLabel()
{
    // Width: label + 30. Height 40 without a progress maximum, otherwise 90 with the bar placed 15 to
    // the right of the label's left edge and 30 narrower than the label.
    MessageLabel->adjustSize();
    const int labelWidth = MessageLabel->width();
    const bool withBar = ProgressBar1->maximum() > 0;
    // Without a bar the label is centred in the 40-pixel height; a label 16 high sits at y 12.
    MessageLabel->move(15, withBar ? 15 : (40 - MessageLabel->height()) / 2);
    if (withBar) {
        // A label 200 wide gives a bar at x 30, 170 wide, and a window of 230 by 90. max(10, …)
        // keeps very narrow labels from giving a bar under 10 wide.
        ProgressBar1->setGeometry(MessageLabel->x() + 15, 50, std::max(10, labelWidth - 30), 20);
        ProgressBar1->show();
    } else {
        ProgressBar1->hide();
    }
    setFixedSize(labelWidth + 30, withBar ? 90 : 40);
}

void TProcessingForm::showMessage(const QString &message, std::optional<QPoint> centre)
{
    MessageLabel->setText(message);
    fitToLabel();
    // Centres the window on the given point; a 230 by 40 window around (500, 300) goes to (385,
    // 280). Without a point it stays where it was.
    if (centre)
        move(*centre - QPoint(width() / 2, height() / 2));
    show();
    raise();
    // Lets the overlay paint before the caller goes on blocking; user input is excluded so clicks
    // and keys are not handled meanwhile.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TProcessingForm::closeOverlay()
{
    if (isVisible())
        hide();
    // Closing hides the progress bar and resets its maximum.
    ProgressBar1->setRange(0, 0);
    ProgressBar1->hide();
    Q_EMIT progressChanged(0, 0);
}

void TProcessingForm::setProgressMaximum(int maximum)
{
    // A negative maximum becomes 0, which hides the bar; the value restarts at 0.
    ProgressBar1->setRange(0, std::max(0, maximum));
    ProgressBar1->setValue(0);
    fitToLabel();
    Q_EMIT progressChanged(ProgressBar1->maximum(), 0);
    if (isVisible())
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TProcessingForm::setProgressValue(int value)
{
    ProgressBar1->setValue(value);
    // The caller's value is passed on as given, not read back from the bar.
    Q_EMIT progressChanged(ProgressBar1->maximum(), value);
    if (isVisible())
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
