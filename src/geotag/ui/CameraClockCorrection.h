#pragma once
// The camera clock dialog: the user types the time the camera's clock shows; on leaving that field the
// dialog puts the difference to the computer's clock (true time minus camera time) into its sign, days
// and time controls. The caller shows it modally and, after OK, copies correction() into its own
// controls; after Cancel it changes nothing.

#include "geotag/Correction.h"

#include <QDateTime>
#include <QDialog>

#include <functional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The spin button beside a correction's time text: an up and a down arrow, one second each.
class TSpinButton : public QWidget
{
    Q_OBJECT

public:
    explicit TSpinButton(QWidget *parent = nullptr);
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

Q_SIGNALS:
    void upClicked();
    void downClicked();

private:
    QToolButton *m_up;
    QToolButton *m_down;
};

class TCameraClockCorrectionForm : public QDialog
{
    Q_OBJECT

public:
    explicit TCameraClockCorrectionForm(QWidget *parent = nullptr);

    // The sign index, days text and time text of the dialog's controls.
    CorrectionParts correction() const;

    // The computer's clock; tests set a fixed one.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    QLabel *Label1;
    QLineEdit *CamereDateTime;
    QLabel *Label2;
    QLabel *LabelNowTime;
    QLabel *Label3;
    QComboBox *TimeCorrectionSignComboBox;
    QLineEdit *DateCorrectionEdit;
    QLabel *Label4;
    QLineEdit *TimeCorrectionMaskEdit;
    TSpinButton *SpinButton1;
    QPushButton *BitBtn1; // OK
    QPushButton *BitBtn2; // Cancel

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void CamereDateTimeExit();
    void SpinButton1UpClick() { step(1); }
    void SpinButton1DownClick() { step(-1); }
    void step(int seconds);
    void setCorrection(const CorrectionParts &parts);

    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
};
