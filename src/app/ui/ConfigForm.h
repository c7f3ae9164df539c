#pragma once
// TConfigForm: the settings dialog "設定". Created once at start-up (it reads its keys then, so its
// values are in force before the main window comes up) and shown, not modally, by the main window.
// Every change applies to the main window at once; the values are written to the settings file only
// when the dialog itself closes (closing hides it).

#include "app/KartolinSettings.h"

#include <QColor>
#include <QWidget>

#include <array>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TMainForm;
struct GridDisplay;

class TConfigForm : public QWidget
{
    Q_OBJECT

public:
    explicit TConfigForm(TMainForm *mainForm);

    // The values the controls hold now.
    ConfigSettings settings() const;
    GridDisplay gridDisplay() const;
    bool showInquiryPage() const;
    bool autoGpxRead() const;
    bool autoOpenPreviousData() const;
    int geocodingService() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setControls(const ConfigSettings &s);
    void applyAll();
    void applyDisplay();
    void applyColors();
    void chooseColor(int index);
    void showSampleTimes();

    TMainForm *m_mainForm;
    QCheckBox *ShowInquiryPageCheckBox = nullptr;
    QSpinBox *ExifLatLonEdit = nullptr;
    QSpinBox *ExifEleEdit = nullptr;
    QSpinBox *GpxLatLonEdit = nullptr;
    QSpinBox *GpxEleEdit = nullptr;
    QButtonGroup *LatLangFormRadioGroup = nullptr;
    std::array<QPushButton *, 3> ColorButtons{};
    std::array<QLabel *, 3> ColorLabels{}; // LabelCl1, LabelCl2, LabelCl3
    std::array<QColor, 3> m_colors;
    QButtonGroup *ReGeocodingServiceRadioGroup = nullptr;
    QCheckBox *AutoGpxReadCheckBox = nullptr;
    QCheckBox *AutoOpenPreviousDataCheckBox = nullptr;
};
