/*
 * Provides the look-up's progress window: a frameless, always-on-top tool window that is
 * application-modal while it is shown. A run calls start, then step once per point through the
 * LookupProgress interface, then finish. The stop button and the Esc key only set m_stop, and step
 * reports that flag back to the look-up, which then stops. Because the look-up runs on the UI
 * thread, step pumps events itself so that clicks and painting still happen.
 */
#include "elevation/ui/LookupOverlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TLookupOverlay::TLookupOverlay(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("LookupOverlay"));
    // While shown, this blocks input to the other windows, so only the stop button and Esc reach
    // the application.
    setWindowModality(Qt::ApplicationModal);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xFF, 0xC0)); // the overlay's light green
    setPalette(pal);

    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    QFont f = MessageLabel->font();
    f.setBold(true);
    MessageLabel->setFont(f);
    QPalette lp = MessageLabel->palette();
    lp.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    MessageLabel->setPalette(lp);
    CountLabel = new QLabel(this);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    CountLabel->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("LookupProgressBar"));
    ProgressBar1->setTextVisible(false);
    StopButton = new QPushButton(StopCaption, this);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    // Clicking only raises the flag; the look-up notices it at its next step.
    connect(StopButton, &QPushButton::clicked, this, &TLookupOverlay::requestStop);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 12, 15, 12);
    layout->addWidget(MessageLabel);
    layout->addWidget(CountLabel);
    layout->addWidget(ProgressBar1);
    layout->addWidget(StopButton, 0, Qt::AlignHCenter);
}

void TLookupOverlay::start(const QString &message, int total, std::optional<QPoint> centre)
{
    // Each run starts with the flag cleared, so a stop from an earlier run does not carry over.
    m_stop = false;
    MessageLabel->setText(message);
    // A negative total is clamped to 0, and a 0..0 range makes Qt show a busy indicator.
    ProgressBar1->setRange(0, std::max(0, total));
    ProgressBar1->setValue(0);
    CountLabel->setText(QStringLiteral("0 / %1").arg(total));
    adjustSize();
    if (centre)
        move(*centre - QPoint(width() / 2, height() / 2));
    show();
    raise();
    activateWindow();
    StopButton->setFocus();
    // Lets the window paint before the look-up takes the thread.
    QApplication::processEvents();
    m_sincePaint.start();
}

bool TLookupOverlay::step(int done, int total)
{
    ProgressBar1->setValue(done);
    CountLabel->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
    // Points answered from the cache never wait for the network: let the window paint and the stop
    // button be pressed now and then all the same.
    if (m_sincePaint.elapsed() >= 50) {
        QApplication::processEvents();
        m_sincePaint.restart();
    }
    // Returning false tells the caller to stop.
    return !m_stop;
}

void TLookupOverlay::finish() { hide(); }

void TLookupOverlay::keyPressEvent(QKeyEvent *event)
{
    // Esc counts as the stop button; all other keys go to QWidget.
    if (event->key() == Qt::Key_Escape) {
        requestStop();
        return;
    }
    QWidget::keyPressEvent(event);
}
