#pragma once
// The please-wait overlay of a long look-up: the message, "n / total" and a progress bar, and a stop
// button (Esc does the same). While it is shown it is application-modal, so the windows below take no
// input, but they keep painting; the look-up asks it after every point whether to go on.

#include "elevation/Elevation.h"

#include <QElapsedTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

class TLookupOverlay : public QWidget, public LookupProgress
{
    Q_OBJECT

public:
    static inline const QString StopCaption = QStringLiteral("中止");

    explicit TLookupOverlay(QWidget *parent = nullptr);

    void start(const QString &message, int total, std::optional<QPoint> centre);
    bool step(int done, int total) override;
    void finish();

    bool stopRequested() const { return m_stop; }
    QLabel *countLabel() const { return CountLabel; }
    QPushButton *stopButton() const { return StopButton; }

public Q_SLOTS:
    void requestStop() { m_stop = true; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *MessageLabel;
    QLabel *CountLabel;
    QProgressBar *ProgressBar1;
    QPushButton *StopButton;
    QElapsedTimer m_sincePaint;
    bool m_stop = false;
};
