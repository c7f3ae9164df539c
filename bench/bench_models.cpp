// Loading the three grid models over a large run: 100,000 track points and 10,000 analysed photos
// (each interpolated between two points), then the refreshes that commands cause and the per-row work
// of a grid showing them.
// Usage: bench_models [points] [photos] [runs]   (defaults 100000, 10000 and 3).

#include "base/Paths.h"
#include "db/KartolinDB.h"
#include "geotag/GridModels.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Fills Gpx, Exif and Inquiry in one transaction; on a failure it prints the error and returns
// false.
bool fill(TKartolinDB &db, int points, int photos)
{
    // One point a second; one photo every ten seconds, five seconds after a point.
    const QString track = QStringLiteral(
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < ?) "
        "insert into Gpx (UTC, JST, Lat, Lon, Ele, Name) "
        "select datetime('2018-07-11 00:00:00', '+' || i || ' seconds'), "
        "datetime('2018-07-11 09:00:00', '+' || i || ' seconds'), "
        "35.68 + i * 0.000001, 139.76 + i * 0.000001, 500 + (i % 400) * 0.5, '' from n");
    // Photo i is taken at 09:00:05 + 10 i seconds JST; for example, photo 2 is at 09:00:25. Every
    // photo carries the same GPS text.
    const QString exif = QStringLiteral(
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < ?) "
        "insert into Exif (SourceFile, FileName, DateTimeOriginal, GPSLatitudeS, GPSLongitudeS) "
        "select '/photos/P' || i || '.JPG', 'P' || i || '.JPG', "
        "datetime('2018-07-11 09:00:05', '+' || (i * 10) || ' seconds'), "
        "'35 deg 40'' 48.00\" N', '139 deg 45'' 36.00\" E' from n");
    // One Inquiry row per Exif row. BJST and AJST lie 5 seconds before and after the capture time,
    // matching BAInterval 10 and TimeLag 5; for example, photo 2 gets 09:00:20 and 09:00:30.
    const QString inquiry = QStringLiteral(
        "insert into Inquiry (FileName, ExifID, ExifDateTime, GpxJst, BJST, AJST, BAInterval, TimeLag, ToBe) "
        "select FileName, ID, DateTimeOriginal, datetime(DateTimeOriginal, '-5 seconds'), "
        "datetime(DateTimeOriginal, '-5 seconds'), datetime(DateTimeOriginal, '+5 seconds'), 10, 5, 1 from Exif");
    QString error;
    const bool ok = db.transaction([&] {
        // The && chain stops at the first statement that fails, and `error` holds that statement's
        // message.
        return db.exec(track, {points - 1}, &error) && db.exec(exif, {photos - 1}, &error)
               && db.exec(inquiry, {}, &error);
    });
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Each argument has a minimum (2 points, 1 photo, 1 run), so a missing number, or one that
    // atoi reads as 0, still gives a usable run.
    const int points = argc > 1 ? std::max(2, atoi(argv[1])) : 100000;
    const int photos = argc > 2 ? std::max(1, atoi(argv[2])) : 10000;
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;

    const QString built = bench::BuiltProgramFolder();
    QTemporaryDir folder;
    TKartolinDB db;
    if (!bench::StartOwnDatabase(built, folder, db))
        return 1;
    if (!fill(db, points, photos))
        return 1;
    std::printf("%d track points, %d photos with analysis; %d runs each\n", points, photos, runs);

    // Each run constructs a GridModels and destroys it again, so the time includes both.
    bench::MeasureAndPrint("all three models loaded", 44, runs, [&] { GridModels models(db); });

    // One set of models is kept for the timings below, so each refresh reloads models that already
    // exist.
    GridModels models(db);
    bench::MeasureAndPrint("  refresh after a track load (Gpx)", 44, runs, [&] { models.refresh(DbTable::Gpx); });
    bench::MeasureAndPrint("  refresh after an analysis (Inquiry)", 44, runs,
                           [&] { models.refresh(DbTable::Inquiry); });
    bench::MeasureAndPrint("  refresh after a photo import (Exif)", 44, runs, [&] { models.refresh(DbTable::Exif); });
    bench::MeasureAndPrint("  digits changed (three models)", 44, runs, [&] {
        models.setPhotoDigits(8, 2);
        models.setTrackDigits(8, 2);
    });

    GpxModel &track = *models.gpx();
    ExifInqModel &exif = *models.exifInq();
    // For each of the first 100 photo rows, this selects the row, marks its track points, and
    // moves the track's current row to the point whose JST is the photo's GpxJst.
    bench::MeasureAndPrint("  100 photo selections with track marks", 44, runs, [&] {
        for (int row = 0; row < 100; ++row) {
            exif.setCurrentRow(row);
            track.setCurrentPhoto(exif.trackMarks(row));
            track.setCurrentRow(track.rowOfJst(exif.rawValue(row, ExifInqModel::GpxJst).toString()));
        }
    });
    // Runs once. The character total is printed inside the timed work, so the figure includes that
    // print.
    bench::MeasureAndPrint("  display text of every track cell", 44, 1, [&] {
        qint64 length = 0;
        for (int row = 0; row < track.rowCount(); ++row) {
            for (int column = 0; column < track.columnCount(); ++column)
                length += track.displayText(row, column).size();
        }
        std::printf("    (%lld characters)\n", length);
    });
    return 0;
}
