// Benchmark of the matching analysis: 10,000 photo rows against a 100,000-point track (goal: under 20 ms;
// 100,000 photos against 1,000,000 points: under 200 ms), and the planned positions of all rows as the analysis
// grid computes them. As after loading a track, the up/down analysis runs first and hands its reading of the
// track's times over; the analysis keeps them between runs. A run after a change of the track that no up/down
// analysis followed reads them itself, and is shown apart. Times are CPU times (the machine may be busy with
// other work), median of the runs.
// Usage: bench_analysis [PROGRAM_FOLDER] [PHOTOS POINTS]
//        (program folder default: KARTOLIN_PROGRAM_DIR, else ../bin beside the program; "-" for the default)

#include "base/Paths.h"
#include "base/Session.h"
#include "db/KartolinDB.h"
#include "geotag/Analysis.h"
#include "tracktools/UpDownAnalysis.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <cstdio>

namespace {

int TrackPoints = 100'000;
int Photos = 10'000;

double cpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A track of points 5 to 9 seconds apart (some gaps of several minutes) and photos spread over it and a
// little beyond both ends.
void fillTables(TKartolinDB &db)
{
    QRandomGenerator random(4711);
    const QDateTime start(QDate(2018, 7, 11), QTime(0, 0), Qt::UTC);
    std::vector<qint64> offsets;
    offsets.reserve(TrackPoints);
    qint64 offset = 0;
    for (int i = 0; i < TrackPoints; ++i) {
        offset += random.bounded(100) == 0 ? 300 + random.bounded(600) : 5 + random.bounded(5);
        offsets.push_back(offset);
    }
    db.transaction([&] {
        QSqlQuery insert(db.database());
        insert.prepare(QStringLiteral("INSERT INTO Gpx (UTC, JST, Lat, Lon, Ele, Name) VALUES (?, ?, ?, ?, ?, '')"));
        for (int i = 0; i < TrackPoints; ++i) {
            const QDateTime jst = start.addSecs(offsets[size_t(i)]);
            insert.bindValue(0, TKartolinDB::DateTimeText(jst.addSecs(-9 * 3600)));
            insert.bindValue(1, TKartolinDB::DateTimeText(jst));
            insert.bindValue(2, 35.0 + i * 1e-5);
            insert.bindValue(3, 139.0 + i * 1e-5);
            insert.bindValue(4, 100.0 + (i % 500));
            insert.exec();
        }
        QSqlQuery photo(db.database());
        photo.prepare(QStringLiteral("INSERT INTO Exif (SourceFile, FileName, DateTimeOriginal) VALUES (?, ?, ?)"));
        for (int i = 0; i < Photos; ++i) {
            const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
            const qint64 at = qint64(random.bounded(double(offset + 600))) - 300;
            photo.bindValue(0, QStringLiteral("/photos/") + name);
            photo.bindValue(1, name);
            photo.bindValue(2, TKartolinDB::DateTimeText(start.addSecs(at)));
            photo.exec();
        }
        return true;
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 3) {
        Photos = std::atoi(argv[2]);
        TrackPoints = std::atoi(argv[3]);
    }
    QTemporaryDir programFolder;
    const QString built = bench::BuiltProgramFolder(QCoreApplication::arguments());
    TKartolinDB db;
    if (!bench::StartOwnDatabase(built, programFolder, db))
        return 1;
    fillTables(db);
    const double upDownStart = cpuMilliseconds();
    if (const std::optional<QString> failure = ActionGPXUpDownAnalysis()) {
        std::fprintf(stderr, "up/down analysis failed: %s\n", qPrintable(*failure));
        return 1;
    }
    std::printf("up/down analysis of the track, as after loading it: %.1f ms CPU\n", cpuMilliseconds() - upDownStart);

    MergeOptions merge;
    merge.correctionTime = QStringLiteral("00:00:07");
    std::printf("analysis of %d photos against %d track points (CPU time):\n", Photos, TrackPoints);
    std::vector<double> times;
    InquiryOutcome outcome;
    for (int run = 1; run <= 7; ++run) {
        const double start = cpuMilliseconds();
        outcome = ActionInquiry(db, merge);
        times.push_back(cpuMilliseconds() - start);
        std::printf("  run %d: %.1f ms\n", run, times.back());
    }
    // Every run finds the track's times ready: the first from the up/down analysis, the later ones kept.
    const double first = times.front();
    times.erase(times.begin());
    std::sort(times.begin(), times.end());
    std::printf("  first run after the load: %.1f ms (goal: under %d ms, the first run included)\n", first,
                Photos * 2 / 1000);
    std::printf("  later runs: median %.1f ms, best %.1f ms\n", times[times.size() / 2], times.front());
    db.exec(QStringLiteral("update Gpx set Ele = Ele where ID = 1"));
    const double readingStart = cpuMilliseconds();
    ActionInquiry(db, merge);
    std::printf("  a run after a change of the track without an up/down analysis, reading the track's times: "
                "%.1f ms\n",
                cpuMilliseconds() - readingStart);
    std::printf("  classes: %d interpolated, %d nearest, %d not updated\n", outcome.counts.interpolated,
                outcome.counts.nearest, outcome.counts.notUpdated());

    QElapsedTimer timer;
    const GpxJstIndex points(db);
    QSqlQuery q = db.query(TKartolinDB::datasetSql(Dataset::InquiryQ));
    q.exec();
    int planned = 0;
    const double plannedStart = cpuMilliseconds();
    while (q.next()) {
        const InquiryRowTimes row{q.value("ToBe"), q.value("ExifDateTime").toString(), q.value("BJST").toString(),
                                  q.value("AJST").toString(), q.value("GpxJst").toString()};
        planned += InquiryQCalcFields(row, points).gpsLat.isNull() ? 0 : 1;
    }
    std::printf("planned positions of all %d rows (%d positions): %.1f ms CPU\n", Photos, planned,
                cpuMilliseconds() - plannedStart);
    return 0;
}
