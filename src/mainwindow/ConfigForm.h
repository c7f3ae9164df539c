#pragma once
// TConfigForm: the settings dialog "設定". Created once at start-up (it reads its keys then, so its
// values are in force before the main window comes up) and shown, not modally, by the main window.
// Every change applies at once: the dialog announces it through its signals, which its owner (the main
// window) connects; the values are written to the settings file only when the dialog itself closes
// (closing hides it). The dialog knows nothing of its owner.

#include "base/KartolinSettings.h"

#include <QColor>
#include <QWidget>

#include <array>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Display settings of the three grids.
struct GridDisplay
{
    int exifLatLonDigits = 6;
    int exifEleDigits = 1;
    int gpxLatLonDigits = 6;
    int gpxEleDigits = 1;
    int latLonForm = 1; // 0 degrees-minutes-seconds text, 1 decimal
};

class TConfigForm : public QWidget
{
    Q_OBJECT

public:
    explicit TConfigForm(QWidget *owner);

    // Announces every value once, as a change would (the owner calls it after connecting the signals).
    void applyAll();

    // The values the controls hold now.
    ConfigSettings settings() const;
    GridDisplay gridDisplay() const;
    bool showInquiryPage() const;
    bool autoGpxRead() const;
    bool autoOpenPreviousData() const;
    int geocodingService() const;

Q_SIGNALS:
    void inquiryPageVisibleChanged(bool visible);
    void gridDisplayChanged(const GridDisplay &display);
    void fontColorsChanged(const QColor &interpolated, const QColor &nearest, const QColor &notUpdated);
    void autoGpxReadChanged(bool on);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setControls(const ConfigSettings &s);
    void applyDisplay();
    void applyColors();
    void chooseColor(int index);
    void showSampleTimes();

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
