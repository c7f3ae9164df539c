#pragma once
// TProcessingForm: the please-wait overlay shown while an outside program runs. A borderless window
// on top of all others, 200/255 opaque, light green, with a bold maroon label and a progress bar that
// appears only when a caller gives it a maximum.

#include "base/ProcessRunner.h"

#include <QWidget>

class QLabel;
class QProgressBar;

class TProcessingForm : public QWidget, public ProcessingOverlay
{
    Q_OBJECT

public:
    static inline const QString DefaultMessage = QStringLiteral("ただいま処理中 しばらくお待ちください");

    explicit TProcessingForm(QWidget *parent = nullptr);

    void showMessage(const QString &message, std::optional<QPoint> centre) override;
    void closeOverlay() override;
    void setProgressMaximum(int maximum) override;
    void setProgressValue(int value) override;

    QLabel *messageLabel() const { return MessageLabel; }
    QProgressBar *progressBar() const { return ProgressBar1; }

Q_SIGNALS:
    // The progress of a long command (maximum 0: none), for the main window's status-bar bar.
    void progressChanged(int maximum, int value);

private:
    void fitToLabel();

    QLabel *MessageLabel;
    QProgressBar *ProgressBar1;
};
