// Benchmark of the photo import: a folder of 1,000 photos imported by ActionExifToDB against the same
// ExifTool listing run alone (goal: the import costs less than 10 % more than ExifTool).
// Usage: bench_import [PROGRAM_FOLDER]   (default: KARTOLIN_PROGRAM_DIR, else ../bin beside the program)

#include "base/Paths.h"
#include "base/ProcessRunner.h"
#include "db/KartolinDB.h"
#include "photoimport/ExifCsv.h"
#include "photoimport/ExifTool.h"
#include "photoimport/PhotoImport.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// The import must report exactly this many photos in every run, or the program ends with 1.
constexpr int PhotoCount = 1000;
// Both timing loops run this many times and keep only the shortest time of each kind.
constexpr int Runs = 3;

// One small JPEG with a capture time and a position, copied under 1,000 names.
bool makePhotos(const QString &folder)
{
    // A 64 by 48 image keeps each of the 1,000 copies small.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString first = folder + QStringLiteral("/IMG_0000.JPG");
    if (!image.save(first, "JPG"))
        return false;
    QProcess exiftool;
    // ExifTool writes the capture time and GPS tags into the first file in place, with no backup
    // copy beside it, so every copy made afterwards carries the same tags.
    exiftool.start(ExifToolPath(), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                    QStringLiteral("-DateTimeOriginal=2018:07:11 10:43:35"),
                                    QStringLiteral("-GPSLatitude=35.6581"), QStringLiteral("-GPSLatitudeRef=N"),
                                    QStringLiteral("-GPSLongitude=139.7414"), QStringLiteral("-GPSLongitudeRef=E"),
                                    QStringLiteral("-GPSAltitude=12.5"), QStringLiteral("-GPSDateStamp=2018:07:11"),
                                    QStringLiteral("-GPSTimeStamp=01:43:35"), first});
    // Waits at most 60 seconds; a timeout or a nonzero exit code counts as a failure.
    if (!exiftool.waitForFinished(60000) || exiftool.exitCode() != 0)
        return false;
    for (int i = 1; i < PhotoCount; ++i) {
        // The copies are IMG_0001.JPG to IMG_0999.JPG: four digits, zero-padded, beside
        // IMG_0000.JPG.
        if (!QFile::copy(first, folder + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'))))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QTemporaryDir programFolder;
    // The photos get a folder apart from the program folder, so the listing sees only the 1,000
    // JPEGs.
    QTemporaryDir photos;
    const QString built = bench::BuiltProgramFolder(QCoreApplication::arguments());
    if (!makePhotos(photos.path())) {
        std::fprintf(stderr, "could not make the photos\n");
        return 1;
    }
    TKartolinDB db;
    if (!bench::StartOwnDatabase(built, programFolder, db))
        return 1;

    // The same command the import runs, as a command file of its own.
    const QString alone = UserWorkFile(QStringLiteral("Temp/bench_exiftool.sh"));
    WriteCommandFile(alone, ExifToolCommand(ExifCsvFolderArguments(photos.path()),
                                            UserWorkFile(QStringLiteral("Temp/bench_exiftool.csv"))));

    // Starting at the largest qint64 lets the first run's time always replace it.
    qint64 bestAlone = std::numeric_limits<qint64>::max();
    qint64 bestImport = std::numeric_limits<qint64>::max();
    std::printf("import of %d photos:\n", PhotoCount);
    for (int run = 1; run <= Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Only the time of this command is used; its result is not checked.
        RunProcessAndWait(QStringLiteral("/bin/sh"), {alone});
        const qint64 exiftoolMs = timer.elapsed();
        timer.restart();
        const PhotoImportResult result = ActionExifToDB(db, photos.path());
        const qint64 importMs = timer.elapsed();
        // A failed import or a wrong photo count ends the program, so the figures never come from
        // a partial import.
        if (!result.ok() || result.photos != PhotoCount) {
            std::fprintf(stderr, "import failed: %s\n", qPrintable(result.error));
            return 1;
        }
        bestAlone = std::min(bestAlone, exiftoolMs);
        // The best ExifTool time and the best import time may come from different runs.
        bestImport = std::min(bestImport, importMs);
        std::printf("  run %d: ExifTool alone %lld ms, import %lld ms\n", run, static_cast<long long>(exiftoolMs),
                    static_cast<long long>(importMs));
    }
    // The part of the import that is not ExifTool: reading the CSV and writing the rows.
    qint64 bestLoad = std::numeric_limits<qint64>::max();
    for (int run = 1; run <= Runs; ++run) {
        // Emptying Exif before each load makes every run write its rows into an empty table.
        db.exec(QStringLiteral("Delete From Exif"));
        QElapsedTimer timer;
        timer.start();
        QFile csv(UserWorkFile(QStringLiteral("Temp/tempExif.csv")));
        csv.open(QIODevice::ReadOnly);
        LoadExifRecords(db, ReadCsvRecords(csv.readAll()));
        bestLoad = std::min(bestLoad, timer.elapsed());
    }
    // Measured against the best ExifTool time: for example, 30 ms against 600 ms prints 5.0 %.
    std::printf("  reading the CSV and writing the rows alone: %lld ms (%.1f %% of ExifTool alone)\n",
                static_cast<long long>(bestLoad), 100.0 * double(bestLoad) / double(bestAlone));
    // The overhead is (bestImport - bestAlone) / bestAlone; for example, 650 ms against 600 ms
    // gives 8.3 %, which meets the goal.
    std::printf("  best: ExifTool alone %lld ms, import %lld ms, overhead %.1f %% (goal: under 10 %%)\n",
                static_cast<long long>(bestAlone), static_cast<long long>(bestImport),
                100.0 * double(bestImport - bestAlone) / double(bestAlone));
    return 0;
}
