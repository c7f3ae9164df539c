// The map export over a large run: 1,000 photos and a 100,000-point track, in two shapes: an unnamed track
// with one point in 50 named, and a named track (every point carries the track's name, as the reader
// stores it, and one point in 500 has a name of its own). For each it prints the page size, the time to
// build the four GeoJSON documents and the page, the KML conversion, and the time from the start of loading
// the page in Qt WebEngine (offscreen works) until the page sets its ready flag (every layer added); a page
// not ready after the wait limit is reported as such.
// Usage: bench_mapexport_ui [points] [photos] [runs] [wait seconds]   (defaults 100000, 1000, 5 and 120);
// the program folder is KARTOLIN_PROGRAM_DIR, else ../bin beside the program.
// As root run with QTWEBENGINE_DISABLE_SANDBOX=1; QT_QPA_PLATFORM=offscreen needs no display.

#include "base/Paths.h"
#include "mapexport/MapExport.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

enum class Names { OneIn50, NamedTrack };

MapData makeData(int points, int photos, Names names)
{
    MapData data;
    data.gpxFileName = QStringLiteral("/data/day.gpx");
    data.track.reserve(points);
    for (int i = 0; i < points; ++i) {
        const double t = i / double(points);
        QString name;
        if (names == Names::OneIn50)
            name = i % 50 == 0 ? QStringLiteral("P%1").arg(i) : QString();
        else
            name = i % 500 == 250 ? QStringLiteral("P%1").arg(i) : QStringLiteral("2018-07-11 散歩");
        data.track.append({35.6 + 0.2 * t + 0.001 * std::sin(i / 50.0), 139.5 + 0.3 * t, name, QStringLiteral("2018-07-11 10:00:00")});
    }
    data.photoRows = photos;
    data.photosWithOwnGps = photos;
    for (int i = 0; i < photos; ++i) {
        const MapTrackPoint &p = data.track.at(qsizetype(i) * points / photos);
        data.photos.append({QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), p.lat, p.lon});
    }
    data.selectedPhoto = std::pair{data.photos.first().lat, data.photos.first().lon};
    return data;
}

bool runCase(const char *caption, const MapData &data, const MapTemplates &templates, int runs, qint64 waitMs)
{
    QString error;
    std::printf("-- %s\n", caption);
    MapServiceUrls urls;
    // No real hosts: the tiles and symbols go to an address where nothing listens.
    urls.tileBase = urls.symbolBase = urls.elevationBase = QStringLiteral("http://127.0.0.1:9");

    std::vector<double> build, kml, buildCpu;
    MapBuild result;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const std::clock_t cpu = std::clock();
        result = BuildMap(data, MarkerStyle{}, urls, templates, LeafletFolderUrl());
        build.push_back(t.nsecsElapsed() / 1e6);
        buildCpu.push_back((std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC);
        t.restart();
        const MapKml k = ConvertLayersToKml(result.layers, MarkerStyle{}, urls);
        kml.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("points %lld, photos %lld: page %.1f MB (named-point layer %.2f MB)\n", qlonglong(data.track.size()),
                qlonglong(data.photos.size()), result.page.text.toUtf8().size() / 1e6, result.layers.gpxNP.toUtf8().size() / 1e6);
    std::printf("four GeoJSON documents and the page: median %.0f ms wall, %.0f ms processor (target < 500 ms)\n",
                bench::Median(build), bench::Median(buildCpu));
    std::printf("KML of the four layers:              median %.0f ms\n", bench::Median(kml));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("MapOnGpxExif.html"));
    if (!WriteBomTextFile(file, result.page.text, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    std::vector<double> ready, finished;
    for (int r = 0; r < runs; ++r) {
        // Declared before the view: an answer still pending when the view goes is dropped with it.
        bool done = false, pending = false;
        QWebEngineView view;
        view.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        view.resize(1000, 700);
        view.show();
        double loadFinished = -1;
        QElapsedTimer t;
        QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&] { loadFinished = t.nsecsElapsed() / 1e6; });
        t.start();
        view.setUrl(QUrl::fromLocalFile(file));
        while (!done && t.elapsed() < waitMs) {
            if (!pending) {
                pending = true;
                view.page()->runJavaScript(QStringLiteral("window.kartolinMapReady === true"), [&](const QVariant &v) {
                    pending = false;
                    if (v.toBool())
                        done = true;
                });
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (!done) {
            std::printf("WebEngine: the page was not ready after %lld s\n", waitMs / 1000);
            return true;
        }
        ready.push_back(t.nsecsElapsed() / 1e6);
        finished.push_back(loadFinished);
    }
    std::printf("WebEngine, load start to ready flag: median %.0f ms (target < 3000 ms); loadFinished median %.0f ms\n",
                bench::Median(ready), bench::Median(finished));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int points = argc > 1 ? std::max(2, atoi(argv[1])) : 100000;
    const int photos = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;

    // The built program folder: KARTOLIN_PROGRAM_DIR, else ../bin beside this program.
    QString programFolder = qEnvironmentVariable("KARTOLIN_PROGRAM_DIR");
    if (programFolder.isEmpty())
        programFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    SetProgramFolder(programFolder);
    QString error;
    const auto templates = MapTemplates::load(HtmlFolder(), &error);
    if (!templates) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 waitMs = (argc > 4 ? std::max(1, atoi(argv[4])) : 120) * 1000LL;
    if (!runCase("unnamed track, one point in 50 named", makeData(points, photos, Names::OneIn50), *templates, runs, waitMs)
        || !runCase("named track, one point in 500 with a name of its own", makeData(points, photos, Names::NamedTrack),
                    *templates, runs, waitMs))
        return 1;
    return 0;
}
