// Loading a 100,000-point GPX track with its up/down analysis (the main window's track load), and the
// two halves of it: reading the file into Gpx, and the up/down analysis alone.
// Usage: bench_gpx [points] [runs]   (defaults 100000 and 3). Goals: 100,000 points under 0.8 s wall;
// 1,000,000 points under 8 s and under 400 MB peak memory (bench_gpx 1000000 1).
// Each figure is given as wall-clock time and as CPU time of the program and its children (GeodSolve),
// with the machine's load average: on a shared machine the wall-clock time grows with the load.

#include "base/Paths.h"
#include "base/Session.h"
#include "db/KartolinDB.h"
#include "tracktools/TrackLoad.h"
#include "tracktools/UpDownAnalysis.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace {

// A walk near Tokyo: one point a second, small random steps, elevation going up and down.
bool writeTrack(const QString &path, int points)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937 random(42);
    std::uniform_real_distribution<double> step(-0.00005, 0.00005);
    double lat = 35.681236;
    double lon = 139.767125;
    const QDateTime start(QDate(2018, 7, 11), QTime(0, 0), Qt::UTC);
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"bench_gpx\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                      "<trk><name>bench</name><trkseg>\n";
    for (int i = 0; i < points; ++i) {
        lat += step(random);
        lon += step(random);
        const double ele = 500.0 + 200.0 * std::sin(i / 2000.0);
        // Written a piece at a time, so that the benchmark's own memory stays small.
        if (text.size() > (1 << 20)) {
            if (file.write(text) != text.size())
                return false;
            text.clear();
        }
        text += "<trkpt lat=\"" + QByteArray::number(lat, 'f', 7) + "\" lon=\"" + QByteArray::number(lon, 'f', 7)
                + "\"><ele>" + QByteArray::number(ele, 'f', 1) + "</ele><time>"
                + start.addSecs(i).toString(Qt::ISODate).toLatin1() + "</time></trkpt>\n";
    }
    text += "</trkseg></trk>\n</gpx>\n";
    return file.write(text) == text.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int points = argc > 1 ? std::max(2, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    const QString built = bench::BuiltProgramFolder();
    QTemporaryDir folder;

    const QString track = folder.filePath(QStringLiteral("bench.gpx"));
    if (!writeTrack(track, points))
        return 1;
    TKartolinDB db;
    if (!bench::StartOwnDatabase(built, folder, db))
        return 1;
    KartolinSession::current().gpxFileName = track;
    std::printf("track: %d points, %.1f MB; %d runs each; load average %s\n", points, QFileInfo(track).size() / 1e6,
                runs, bench::LoadAverage().constData());

    const auto emptyGpx = [&] {
        db.exec(QStringLiteral("Delete From Gpx"));
        db.resetSequence(QStringLiteral("Gpx"));
    };
    const auto load = [&] {
        const GpxLoadResult r = ActionGpxToDB3();
        if (!r.ok() || !r.upDownError.isEmpty() || r.pointCount != points)
            std::fprintf(stderr, "%s%s\n", qPrintable(r.error), qPrintable(r.upDownError));
        return r.ok() && r.upDownError.isEmpty();
    };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double before = usage.ru_maxrss / 1024.0;
    // Times `work` `runs` times, each after `prepare`, and prints the figures.
    const auto timed = [runs](const char *what, const std::function<void()> &prepare,
                              const std::function<bool()> &work) {
        bench::Report(what, 36, bench::Measure(bench::Children::Counted, runs, prepare, work));
    };
    timed("track load with up/down analysis", [] {}, load);
    // Peak memory so far: the loads alone, before the halves below run.
    getrusage(RUSAGE_SELF, &usage);
    QFile statm(QStringLiteral("/proc/self/statm"));
    const double resident =
        statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ').value(1).toDouble() * 4096 / 1048576.0 : 0.0;
    std::printf("  peak memory of the loads %.0f MiB (%.0f MiB before them, %.0f MiB after); tables:",
                usage.ru_maxrss / 1024.0, before, resident);
    QSqlQuery sizes = db.query(QStringLiteral("Select name, sum(pgsize) From dbstat Group by name Order by 2 desc"));
    sizes.exec();
    while (sizes.next())
        std::printf(" %s %.0f MB", qPrintable(sizes.value(0).toString()), sizes.value(1).toDouble() / 1e6);
    std::printf("\n");
    timed("  reading the file into Gpx", emptyGpx, [&] { return ReadGpxFile(track).ok(); });
    timed("  up/down analysis", [] {}, [] { return !ActionGPXUpDownAnalysis(); });
    std::printf("goals: 100,000 points under 0.8 s wall; 1,000,000 under 8 s and 400 MB; load average %s\n",
                bench::LoadAverage().constData());
    return 0;
}
