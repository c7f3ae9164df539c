#include "viewer/ui/ElevationChart.h"

#include <QDateTimeAxis>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// Drawn point markers stay readable up to this many points; a longer track shows the line alone.
constexpr int MaxMarkedPoints = 2000;
// A click closer than this to a drawn point is a click on that point.
constexpr double PointHitPixels = 5.0;

// The elapsed-time axis shows hh:mm:ss: its values are the seconds after a fixed local midnight.
const QDateTime ElapsedBase(QDate(2000, 1, 1), QTime(0, 0));

// A line of more points than the chart has pixel columns is drawn as its envelope: per slice of the X
// range the first, the lowest, the highest and the last point, in their order. It looks the same at any
// chart width up to this many slices, and a day of one-second logging no longer costs a drawing (and a
// stroked outline) of 100,000 segments at every repaint.
constexpr int EnvelopeSlices = 2048;

QList<QPointF> Envelope(const QList<QPointF> &line, double minX, double maxX)
{
    if (line.size() <= 4 * EnvelopeSlices || !(maxX > minX))
        return line;
    const double scale = EnvelopeSlices / (maxX - minX);
    QList<QPointF> out;
    out.reserve(4 * EnvelopeSlices + 4);
    qsizetype first = 0, low = 0, high = 0;
    auto sliceOf = [&](const QPointF &p) { return qint64(std::floor((p.x() - minX) * scale)); };
    qint64 slice = sliceOf(line.front());
    auto flush = [&](qsizetype last) {
        qsizetype kept[4] = {first, std::min(low, high), std::max(low, high), last};
        qsizetype previous = -1;
        for (const qsizetype k : kept) {
            if (k != previous)
                out.append(line.at(k));
            previous = k;
        }
    };
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QPointF &p = line.at(i);
        const qint64 s = sliceOf(p);
        if (s != slice) {
            flush(i - 1);
            slice = s;
            first = low = high = i;
            continue;
        }
        if (p.y() < line.at(low).y())
            low = i;
        if (p.y() > line.at(high).y())
            high = i;
    }
    flush(line.size() - 1);
    return out;
}

QImage squareMarker(const QColor &colour)
{
    QImage image(7, 7, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

ElevationChart::ElevationChart(QWidget *parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("DBChart1"));
    chart()->legend()->hide();
    chart()->setBackgroundBrush(QColor(0xff, 0xfb, 0xf0)); // cream
    setRenderHint(QPainter::Antialiasing, false);
    rebuild();
}

void ElevationChart::setMode(ChartXMode mode)
{
    m_mode = mode;
    rebuild();
}

void ElevationChart::setProfile(ElevationProfile profile)
{
    m_profile = std::move(profile);
    rebuild();
}

void ElevationChart::setCursorJst(const QString &jst)
{
    m_cursorJst = jst;
    viewport()->update();
}

double ElevationChart::axisX(const ProfilePoint &p) const
{
    const double x = ElevationProfile::xValue(p, m_mode);
    return m_mode == ChartXMode::ElapsedTime ? double(ElapsedBase.toMSecsSinceEpoch()) + x * 1000.0 : x;
}

void ElevationChart::rebuild()
{
    QChart *c = chart();
    c->removeAllSeries();
    for (QAbstractAxis *axis : c->axes())
        c->removeAxis(axis), delete axis;

    static const QColor colours[] = {Qt::green, Qt::red, QColor(0x20, 0x9f, 0xdf)};
    // Points without an elevation leave a gap in the line (a 0 m spike would be no elevation at all): each
    // run of points with one is its own line of the same look; the first is the active series.
    QList<QList<QPointF>> runs(1);
    double low = 0.0, high = 0.0;
    bool first = true;
    int drawn = 0;
    for (const ProfilePoint &p : m_profile.points) {
        if (!p.hasEle) {
            if (!runs.back().isEmpty())
                runs.append(QList<QPointF>());
            continue;
        }
        runs.back().append(QPointF(axisX(p), p.ele));
        ++drawn;
        low = first ? p.ele : std::min(low, p.ele);
        high = first ? p.ele : std::max(high, p.ele);
        first = false;
    }
    if (runs.size() > 1 && runs.back().isEmpty())
        runs.removeLast();
    double minX = 0.0, maxX = 0.0;
    if (!m_profile.points.isEmpty()) {
        minX = axisX(m_profile.points.front());
        maxX = axisX(m_profile.points.back());
    }
    QList<QLineSeries *> lines;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        auto *series = new QLineSeries;
        series->setObjectName(i == 0 ? QStringLiteral("Series%1").arg(int(m_mode) + 1)
                                     : QStringLiteral("Series%1_%2").arg(int(m_mode) + 1).arg(i + 1));
        QPen pen(colours[int(m_mode)]);
        pen.setWidth(3);
        series->setPen(pen);
        series->replace(drawn <= MaxMarkedPoints ? runs[i] : Envelope(runs[i], minX, maxX));
        if (drawn <= MaxMarkedPoints) {
            series->setLightMarker(squareMarker(colours[int(m_mode)].darker()));
            series->setMarkerSize(7);
        }
        c->addSeries(series);
        lines.append(series);
    }
    m_series = lines.front();
    QList<QPointF> data;
    if (!m_profile.points.isEmpty())
        data = {QPointF(axisX(m_profile.points.front()), 0.0), QPointF(axisX(m_profile.points.back()), 0.0)};

    if (m_mode == ChartXMode::Distance) {
        auto *axis = new QValueAxis;
        axis->setLabelFormat(QStringLiteral("%.0f"));
        axis->setRange(0.0, std::max(m_profile.maxX(m_mode), 1.0));
        m_axisX = axis;
    } else {
        auto *axis = new QDateTimeAxis;
        axis->setFormat(QStringLiteral("HH:mm:ss"));
        if (!data.isEmpty()) {
            const double minX = data.front().x(), maxX = std::max(data.back().x(), data.front().x() + 1000.0);
            axis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(minX)), QDateTime::fromMSecsSinceEpoch(qint64(maxX)));
        }
        m_axisX = axis;
    }
    m_axisX->setTitleText(ChartXAxisTitle(m_mode));
    auto *y = new QValueAxis;
    y->setTitleText(QStringLiteral("標高"));
    y->setLabelFormat(QStringLiteral("%.0f"));
    const double margin = std::max((high - low) * 0.05, 1.0);
    y->setRange(low - margin, high + margin);
    m_axisY = y;
    c->addAxis(m_axisX, Qt::AlignBottom);
    c->addAxis(m_axisY, Qt::AlignLeft);
    for (QLineSeries *series : lines) {
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
    }
    viewport()->update();
}

QString ElevationChart::bottomAxisTitle() const { return m_axisX ? m_axisX->titleText() : QString(); }

std::optional<double> ElevationChart::pixelOfX(double x) const
{
    if (!m_series || m_profile.points.isEmpty())
        return std::nullopt;
    const QPointF scene = chart()->mapToPosition(QPointF(x, 0.0), m_series);
    return mapFromScene(scene).x();
}

double ElevationChart::xAtPixel(double px) const
{
    const QPointF scene = mapToScene(QPoint(int(std::lround(px)), 0));
    const double axis = chart()->mapToValue(scene, m_series).x();
    return m_mode == ChartXMode::ElapsedTime ? (axis - double(ElapsedBase.toMSecsSinceEpoch())) / 1000.0 : axis;
}

std::optional<double> ElevationChart::cursorPixel() const
{
    if (m_cursorJst.isEmpty())
        return std::nullopt;
    const int row = m_profile.rowOfJst(m_cursorJst);
    if (row < 0)
        return std::nullopt;
    return pixelOfX(axisX(m_profile.points[row]));
}

void ElevationChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_profile.points.isEmpty()) {
        QChartView::mousePressEvent(event);
        return;
    }
    const QPointF at = event->position();
    // The nearest drawn point within reach is a click on that point (only where points are drawn).
    if (m_profile.points.size() <= MaxMarkedPoints) {
        int best = -1;
        double bestDistance = PointHitPixels;
        for (int i = 0; i < m_profile.points.size(); ++i) {
            const ProfilePoint &p = m_profile.points[i];
            if (!p.hasEle)
                continue;
            const QPointF px = mapFromScene(chart()->mapToPosition(QPointF(axisX(p), p.ele), m_series));
            const double d = std::hypot(px.x() - at.x(), px.y() - at.y());
            if (d <= bestDistance)
                best = i, bestDistance = d;
        }
        if (best >= 0) {
            Q_EMIT pointClicked(best);
            return;
        }
    }
    Q_EMIT backgroundClicked(xAtPixel(at.x()));
}

void ElevationChart::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    const std::optional<double> px = cursorPixel();
    if (!px)
        return;
    const QRectF plot = chart()->plotArea();
    const QPointF sceneX = mapToScene(QPoint(int(std::lround(*px)), 0));
    painter->save();
    painter->setPen(QPen(Qt::red, 1));
    painter->drawLine(QPointF(sceneX.x(), plot.top()), QPointF(sceneX.x(), plot.bottom()));
    painter->restore();
}
