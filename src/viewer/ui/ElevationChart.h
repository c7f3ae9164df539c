#pragma once
// DBChart1: the viewer's elevation chart. One line (elevation over distance, clock time or elapsed time)
// drawn from an ElevationProfile, a red cursor line on the current track point, and clicks that report
// the track point under the click: on a drawn point (within a few pixels) or anywhere on the background.

#include "viewer/ElevationProfile.h"

#include <QChartView>

class QLineSeries;
class QAbstractAxis;

class ElevationChart : public QChartView
{
    Q_OBJECT

public:
    explicit ElevationChart(QWidget *parent = nullptr);

    // SetChartXAxis: the mode's line and bottom-axis title.
    void setMode(ChartXMode mode);
    ChartXMode mode() const { return m_mode; }
    // ActionGpxToChart: takes the profile's points (an empty profile empties the chart).
    void setProfile(ElevationProfile profile);
    const ElevationProfile &profile() const { return m_profile; }
    // The track point the cursor line stands on, by JST; an empty text removes the line.
    void setCursorJst(const QString &jst);
    QString cursorJst() const { return m_cursorJst; }

    QLineSeries *activeSeries() const { return m_series; }
    QString bottomAxisTitle() const;
    // The pixel column of an X value on the bottom axis (viewport coordinates); none without a line.
    std::optional<double> pixelOfX(double x) const;
    // The X value at a pixel column (mode units: metres, msecs since the epoch, seconds elapsed).
    double xAtPixel(double px) const;
    // The cursor line's pixel column; none when no line is drawn.
    std::optional<double> cursorPixel() const;

Q_SIGNALS:
    // A click on the background at the X value (not yet limited to the series' range).
    void backgroundClicked(double x);
    // A click on a drawn point: its index in the profile.
    void pointClicked(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    void rebuild();
    double axisX(const ProfilePoint &p) const;

    ElevationProfile m_profile;
    ChartXMode m_mode = ChartXMode::Distance;
    QString m_cursorJst;
    QLineSeries *m_series = nullptr;
    QAbstractAxis *m_axisX = nullptr;
    QAbstractAxis *m_axisY = nullptr;
};
