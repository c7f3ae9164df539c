// Benchmark of the bulk write ("GPSデータ一括書込み" with correction 0): analysis, ExifTool's track-matching write
// and the re-import of the folder, against a plain `exiftool -geotag` of a fresh copy of the same folder and
// track (goal: at most 1.1 times). Times are CPU times of this process and its children (ExifTool), medians of
// interleaved runs, so other work on the machine counts little. To tell ExifTool's part from the program's own,
// each run also times ExifTool alone on the very command the bulk write gives it (the write, then the listing
// of the folder, in one run), and the program's own CPU time within the bulk write.
// Usage: bench_writeback [PROGRAM_FOLDER] [PHOTOS] [RUNS]   (program folder default: KARTOLIN_PROGRAM_DIR, else ../bin
//        beside the program; "-" for the default)

#include "base/Paths.h"
#include "base/Session.h"
#include "db/KartolinDB.h"
#include "geotag/GeotagCommand.h"
#include "geotag/WriteBack.h"
#include "gpximport/GpxReader.h"
#include "photoimport/ExifTool.h"
#include "photoimport/PhotoImport.h"

#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

int PhotoCount = 200;
int Runs = 5;

bool runExifTool(const QStringList &arguments)
{
    QProcess exiftool;
    exiftool.start(ExifToolPath(), arguments);
    return exiftool.waitForFinished(600000) && exiftool.exitStatus() == QProcess::NormalExit
           && exiftool.exitCode() == 0;
}

// Photos taken a minute apart from 2018-07-11 10:00:00 (camera time, Japan), made once.
bool makePhotos(const QString &folder)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString first = folder + QStringLiteral("/IMG_0000.JPG");
    if (!QDir().mkpath(folder) || !image.save(first, "JPG"))
        return false;
    for (int i = 1; i < PhotoCount; ++i) {
        if (!QFile::copy(first, folder + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'))))
            return false;
    }
    // One ExifTool run gives every photo its own time: the file number in minutes after 10:00.
    return runExifTool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                        QStringLiteral("-DateTimeOriginal=2018:07:11 10:00:00"), folder})
           && runExifTool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                           QStringLiteral("-DateTimeOriginal+<0:${FileName;s/\\D//g;$_=$_+0}:0"), folder});
}

// A track over the photos' hours: a point every 7 seconds.
bool writeTrack(const QString &path)
{
    const int points = ((PhotoCount + 10) * 60 + 6) / 7;
    return bench::WriteTrack(path, {QDateTime(QDate(2018, 7, 11), QTime(0, 55), Qt::UTC), points, 7, 1e-5, 7,
                                    [](int i) { return 100 + i % 50; }});
}

bool freshCopy(const QString &from, const QString &to)
{
    QDir(to).removeRecursively();
    if (!QDir().mkpath(to))
        return false;
    for (const QString &name : QDir(from).entryList(QDir::Files)) {
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("TZ", "Asia/Tokyo");
    QCoreApplication app(argc, argv);
    if (argc > 2)
        PhotoCount = std::max(1, std::atoi(argv[2]));
    if (argc > 3)
        Runs = std::max(1, std::atoi(argv[3]));
    QTemporaryDir programFolder;
    const QString built = bench::BuiltProgramFolder(QCoreApplication::arguments());
    TKartolinDB db;
    if (!bench::StartOwnDatabase(built, programFolder, db))
        return 1;

    QTemporaryDir work;
    const QString made = work.filePath(QStringLiteral("made"));
    const QString photos = work.filePath(QStringLiteral("photos"));
    const QString track = work.filePath(QStringLiteral("track.gpx"));
    if (!makePhotos(made) || !writeTrack(track)) {
        std::fprintf(stderr, "could not make the photos or the track\n");
        return 1;
    }

    KartolinSession &session = KartolinSession::current();
    session.photoFolder = photos;
    session.gpxFileName = track;
    session.merge = MergeOptions{};
    const QStringList plain{QStringLiteral("-geotag=") + track, QStringLiteral("-api"),
                            QStringLiteral("GeoMaxExtSecs=%1").arg(session.merge.timeRange), QStringLiteral("-api"),
                            QStringLiteral("GeoMaxIntSecs=%1").arg(session.merge.completionInterval),
                            QStringLiteral("-overwrite_original"), photos};

    // The bulk write's own ExifTool command, with a marker line of the same length as a real one.
    const std::optional<QStringList> writeArguments = GeotagArguments(track, session.merge, photos);
    if (!writeArguments) {
        std::fprintf(stderr, "no write command\n");
        return 1;
    }
    const CommandLine combined = WriteAndFolderImportCommand(
        ExifToolCommand(*writeArguments), photos, "{Kartolin listing follows 0123456789abcdef0123456789abcdef status ");

    std::printf("bulk write of %d photos, correction 0, against `exiftool -geotag` of the same folder and track\n",
                PhotoCount);
    std::printf("CPU time (user + system, with ExifTool's), median of %d interleaved runs:\n", Runs);
    std::vector<double> kartolin, own, exiftoolRun, exiftool;
    for (int run = 0; run < Runs; ++run) {
        if (!freshCopy(made, photos)) {
            std::fprintf(stderr, "could not copy the photos\n");
            return 1;
        }
        double start = bench::CpuSeconds();
        if (!runExifTool(plain)) {
            std::fprintf(stderr, "exiftool -geotag failed\n");
            return 1;
        }
        exiftool.push_back(bench::CpuSeconds() - start);

        if (!freshCopy(made, photos)) {
            std::fprintf(stderr, "could not copy the photos\n");
            return 1;
        }
        start = bench::CpuSeconds();
        if (!runExifTool(combined.arguments)) {
            std::fprintf(stderr, "the bulk write's ExifTool command failed\n");
            return 1;
        }
        exiftoolRun.push_back(bench::CpuSeconds() - start);

        if (!freshCopy(made, photos) || !ActionExifToDB(db, photos).ok()) {
            std::fprintf(stderr, "could not import the photos\n");
            return 1;
        }
        db.exec(QStringLiteral("Delete From Gpx"));
        if (!ReadGpxFile(track).ok()) {
            std::fprintf(stderr, "could not load the track\n");
            return 1;
        }
        start = bench::CpuSeconds();
        const double ownStart = bench::CpuSeconds(bench::Children::Left);
        const WriteBackResult result = ActionKartolin(db, session); // the silent prompt answers Yes
        kartolin.push_back(bench::CpuSeconds() - start);
        own.push_back(bench::CpuSeconds(bench::Children::Left) - ownStart);
        if (result.outcome != WriteOutcome::Written) {
            std::fprintf(stderr, "the bulk write failed: %s\n", qPrintable(result.error));
            return 1;
        }
        std::printf("  run %d: write + re-import %.3f s (the program's own %.3f s), its ExifTool command alone "
                    "%.3f s, exiftool -geotag %.3f s\n",
                    run + 1, kartolin.back(), own.back(), exiftoolRun.back(), exiftool.back());
    }
    const double k = bench::Median(kartolin), x = bench::Median(exiftoolRun), e = bench::Median(exiftool);
    std::printf("median: write + re-import %.3f s (the program's own %.3f s), its ExifTool command alone %.3f s, "
                "exiftool -geotag %.3f s\n",
                k, bench::Median(own), x, e);
    std::printf("ratio to exiftool -geotag: write + re-import %.2f (goal: at most 1.10), its ExifTool command "
                "alone %.2f\n",
                k / e, x / e);
    std::printf("load average: %s\n", bench::LoadAverage().constData());
    return 0;
}
