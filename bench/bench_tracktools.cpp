// Track tools on a large track: trimming half of a 100,000-point track and writing the new GPX file, the
// track CSV and KML exports (from the loaded table, as the window writes them, and while reading the file, as
// kartolin-cli writes them), and joining ten 10,000-point files. The exports beside GPSBabel, whole process:
// bench_track_peers.py.
// Usage: bench_tracktools [points] [runs]   (defaults 100000 and 3). Goal: each figure under 1 s.
// Figures are wall-clock and CPU time, with the machine's load average (the machine may be shared).

#include "base/CheckedWrite.h"
#include "base/Paths.h"
#include "base/Session.h"
#include "db/KartolinDB.h"
#include "geotag/GridModels.h"
#include "gpximport/GpxReader.h"
#include "tracktools/TrackExport.h"
#include "tracktools/TrackTrim.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>


namespace {

// A walk near Tokyo, one point a second from `startSecond`, with a heart-rate extension per point and
// CR LF line ends, as sport watches write them.
bool writeTrack(const QString &path, int points, int startSecond)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937 random(42 + startSecond);
    std::uniform_real_distribution<double> step(-0.00005, 0.00005);
    double lat = 35.681236;
    double lon = 139.767125;
    const QDateTime start = QDateTime(QDate(2018, 7, 11), QTime(0, 0), Qt::UTC).addSecs(startSecond);
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                      "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
                      "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\r\n"
                      "<trk><name>bench</name><trkseg>\r\n";
    text.reserve(points * 240);
    for (int i = 0; i < points; ++i) {
        lat += step(random);
        lon += step(random);
        const double ele = 500.0 + 200.0 * std::sin(i / 2000.0);
        text += "  <trkpt lat=\"" + QByteArray::number(lat, 'f', 7) + "\" lon=\"" + QByteArray::number(lon, 'f', 7)
                + "\">\r\n    <ele>" + QByteArray::number(ele, 'f', 1) + "</ele>\r\n    <time>"
                + start.addSecs(i).toString(Qt::ISODate).toLatin1()
                + "</time>\r\n    <extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>"
                + QByteArray::number(100 + i % 60)
                + "</gpxtpx:hr></gpxtpx:TrackPointExtension></extensions>\r\n  </trkpt>\r\n";
    }
    text += "</trkseg></trk>\r\n</gpx>\r\n";
    return file.write(text) == text.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int points = argc > 1 ? std::max(10, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    const QString built = bench::BuiltProgramFolder();
    QTemporaryDir folder;

    const QString track = folder.filePath(QStringLiteral("bench.gpx"));
    if (!writeTrack(track, points, 0))
        return 1;
    TKartolinDB db;
    if (!bench::StartOwnDatabase(built, folder, db))
        return 1;
    KartolinSession::current().gpxFileName = track;
    std::printf("track: %d points, %.1f MB; %d runs each; load average %s\n", points, QFileInfo(track).size() / 1e6,
                runs, bench::LoadAverage().constData());

    const auto load = [&] {
        db.exec(QStringLiteral("Delete From Gpx"));
        db.resetSequence(QStringLiteral("Gpx"));
        if (!ReadGpxFile(track).ok())
            std::exit(1);
    };
    // The point in the middle: "before" deletes the first half.
    const QString middle = QStringLiteral("2018-07-11 ")
                           + QTime(0, 0).addSecs(points / 2 - 1).toString(QStringLiteral("HH:mm:ss"));
    const QString trimmed = folder.filePath(QStringLiteral("New_bench.gpx"));
    const auto trimHalf = [&] {
        return TrimTrack(db, middle, TrimSide::BeforeThis).status == TrimResult::Status::Committed; // OK is the first button
    };
    const auto save = [&] {
        const SaveGpxResult r = SaveTrimmedGpx(db, track, trimmed);
        if (!r.ok() || r.pointCount != points - points / 2)
            std::fprintf(stderr, "%s (%d points)\n", qPrintable(r.error), r.pointCount);
        return r.ok();
    };
    // Times `work` `runs` times, each after `prepare`, and prints the figures.
    const auto timed = [runs](const char *what, const std::function<void()> &prepare,
                              const std::function<bool()> &work) {
        bench::Report(what, 44, bench::Measure(bench::Children::Left, runs, prepare, work));
    };
    timed("trim half + write the new GPX file", load, [&] { return trimHalf() && save(); });
    timed("  trimming the table", load, trimHalf);
    timed("  writing the new GPX file", [&] { load(); trimHalf(); }, save);

    load();
    const GpxModel columns; // the track grid's columns; the exports read the rows from Gpx
    const QString csv = folder.filePath(QStringLiteral("bench.csv"));
    const QString kml = folder.filePath(QStringLiteral("bench.kml"));
    timed("track CSV export (from Gpx)", [] {}, [&] { return WriteTrackCsvFile(db, columns, csv); });
    timed("track KML export (from Gpx)", [] {}, [&] { return WriteTrackKmlFile(db, kml, TrackLineStyle()); });
    timed("track CSV export (while reading the file)", [] {}, [&] { return WriteTrackCsvFromGpx(track, csv); });
    timed("track KML export (while reading the file)", [] {},
          [&] { return WriteTrackKmlFromGpx(track, kml, TrackLineStyle()); });

    // Ten files of a tenth each, listed in reverse time order.
    QStringList parts;
    const int partPoints = std::max(1, points / 10);
    for (int i = 9; i >= 0; --i) {
        const QString part = folder.filePath(QStringLiteral("part%1.gpx").arg(i));
        if (!writeTrack(part, partPoints, i * partPoints))
            return 1;
        parts.append(part);
    }
    const QString joined = folder.filePath(QStringLiteral("joined.gpx"));
    timed("join ten files", [] {}, [&] {
               const SaveGpxResult r = JoinGpxFiles(parts, joined);
               return r.ok() && r.pointCount == partPoints * 10;
           });
    std::printf("goal: each under 1.000 s; load average %s\n", bench::LoadAverage().constData());
    return 0;
}
