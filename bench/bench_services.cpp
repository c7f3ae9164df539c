// The elevation look-ups with every point already cached: the look-up columns of a 100,000-point track
// (the cache read once, then one hash look-up per row), the cache check of a look-up run, and the GPX
// rewrite of that track; then 1,000 points not yet cached against a mock service that answers at once
// (the client's own overhead per request).
// Usage: bench_services [points] [uncached] [runs]   (defaults 100000, 1000 and 3).

#include "base/KartolinFunc.h"
#include "base/Paths.h"
#include "base/WebServices.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"
#include "elevation/Elevation.h"
#include "elevation/ElevationWrite.h"
#include "geotag/GridModels.h"

#include "MockHttpServer.h"
#include "ServiceMocks.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Each count falls back to its default only when the argument is absent; a present but
    // non-numeric argument makes atoi return 0, which the clamps raise to 2 points, 1 uncached
    // point or 1 run.
    const int points = argc > 1 ? std::max(2, atoi(argv[1])) : 100000;
    const int uncached = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;

    const QString built = bench::BuiltProgramFolder();
    QTemporaryDir folder;
    TKartolinDB db;
    // The benchmark stops with status 1 when its own database cannot be started in the temporary
    // folder.
    if (!bench::StartOwnDatabase(built, folder, db))
        return 1;

    // The track, its GPX text and a cached elevation for every point.
    const QDateTime t0(QDate(2018, 7, 11), QTime(0, 0), QTimeZone::utc());
    QString gpx = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\">\n"
                                 "<trk><name>bench</name><trkseg>\n");
    // All inserts for every point run inside a single db.transaction call.
    db.transaction([&] {
        for (int i = 0; i < points; ++i) {
            // Each point lies 0.000001 degrees further north and east, so point 1 is at 35.680001,
            // 139.760001; neighbours differ only in the sixth decimal, which the GPX text below
            // keeps.
            const double lat = 35.68 + i * 0.000001;
            const double lon = 139.76 + i * 0.000001;
            const QDateTime t = t0.addSecs(i);
            // The JST column is the UTC time plus 9 * 3600 = 32400 seconds.
            db.exec(QStringLiteral("insert into Gpx (UTC, JST, Lat, Lon, Ele, Name) values (?, ?, ?, ?, ?, '')"),
                    {TKartolinDB::DateTimeText(t), TKartolinDB::DateTimeText(t.addSecs(9 * 3600)), lat, lon, 500.0});
            // The cache row uses the same CoordinateKeyText keys as the track point, with an
            // elevation of 100 + i % 300, so point 301 gets 101.
            db.exec(QStringLiteral("insert into RevGeoMetriHistory (Service, Lat, Lon, Position, Elevation, InqTime) "
                                   "values ('GsiGo_Elevation', ?, ?, '', ?, datetime('now'))"),
                    {CoordinateKeyText(lat), CoordinateKeyText(lon), QString::number(100 + i % 300)});
            gpx += QStringLiteral("  <trkpt lat=\"%1\" lon=\"%2\"><ele>500.0</ele><time>%3</time></trkpt>\n")
                       .arg(lat, 0, 'f', 6)
                       .arg(lon, 0, 'f', 6)
                       .arg(IsoUtcText(t));
        }
        return true;
    });
    gpx += QStringLiteral("</trkseg></trk></gpx>\n");
    const QString gpxFile = folder.filePath(QStringLiteral("track.gpx"));
    {
        QFile f(gpxFile);
        // The result of open is not checked, so a failed open leaves the file empty or missing
        // without a message.
        f.open(QIODevice::WriteOnly);
        f.write(gpx.toUtf8());
    }
    std::printf("%d track points, all cached; %d uncached points; %d runs each\n", points, uncached, runs);

    bench::MeasureAndPrint("look-up columns of GpxQ (cache read + model load)", 52, runs, [&] {
        const ElevationCache cache = ElevationCache::load(db);
        GpxModel model;
        model.load(db, cache);
    });
    bench::MeasureAndPrint("look-up columns only (cache read + re-read column)", 52, runs, [&] {
        const ElevationCache cache = ElevationCache::load(db);
        // The static model is loaded only on the first run, so later runs time just the cache read
        // and updateElevations.
        static GpxModel model;
        static bool loaded = model.load(db, cache);
        (void)loaded;
        model.updateElevations(cache);
    });
    bench::MeasureAndPrint("look-up run over the cached track (no request)", 52, runs, [&] {
        ElevationClient client(db, WebServiceSettings());
        const LookupRun run = LookupElevations(client, TrackPointKeys(db));
        // With every point cached the run should send no request and finish every point; any other
        // outcome is printed, and timing goes on.
        if (run.requests != 0 || run.done != points)
            std::fprintf(stderr, "unexpected: %d requests, %d done\n", run.requests, run.done);
    });
    // Holds the point count of the last rewrite only.
    int written = 0;
    bench::MeasureAndPrint("GPX rewrite (read, rewrite, save)", 52, runs, [&] {
        const GpxElevationFileResult r = WriteElevationGpxFile(db, gpxFile, folder.filePath(QStringLiteral("new.gpx")));
        written = r.points;
    });
    std::printf("    %d points written\n", written);

    MockHttpServer server;
    server.setHandler(ServiceMockReply);
    // The uncached case cannot run without the mock server, so the benchmark ends with status 1.
    if (!server.listen())
        return 1;
    WebServiceSettings settings;
    // Pointing the elevation host at the mock sends every request from the client to the local
    // server.
    settings.gsiElevationHost = server.url(QStringLiteral("/"));
    int round = 0;
    bench::MeasureAndPrint("uncached points against an instant mock", 52, runs, [&] {
        QList<PointKey> keys;
        for (int i = 0; i < uncached; ++i)
            keys.append({CoordinateKeyText(36.0 + round * 0.01 + i * 0.00001), QStringLiteral("140.1")});
        ++round;
        ElevationClient client(db, settings);
        const LookupRun run = LookupElevations(client, keys);
        // Every key should cost exactly one request, since none is cached yet.
        if (run.requests != uncached)
            std::fprintf(stderr, "unexpected: %d requests (%s)\n", run.requests, qPrintable(run.error));
    });
    return 0;
}
