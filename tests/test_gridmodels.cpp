// The grid models of the photo, track and analysis grids: field definitions, display formats and the
// settings that change them, the decimal/DMS switch, row colours by update class, the track rows marked
// for the selected photo, calculated and look-up columns, and reloading when the data module reports
// changed tables.

#include "TestSupport.h"

#include "base/KartolinSettings.h"
#include "base/gui/GuiColors.h"
#include "db/Formats.h"
#include "db/GpxAltitudes.h"
#include "db/KartolinDB.h"
#include "db/gui/WindowGridStyle.h"
#include "geotag/GridModels.h"

#include <QBrush>
#include <QFont>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Four track points ten seconds apart, then one at 10:01:00 (JST = UTC + 9 h).
const char *const TrackSql[] = {
    "insert into Gpx (UTC, JST, Lat, Lon, Ele, Name) values "
    "('2018-07-11 01:00:00', '2018-07-11 10:00:00', 35.5, 139.5, 0, '山頂'),"
    "('2018-07-11 01:00:10', '2018-07-11 10:00:10', 35.6, 139.6, 100.25, ''),"
    "('2018-07-11 01:00:20', '2018-07-11 10:00:20', 0.5, 139.7, 12, ''),"
    "('2018-07-11 01:01:00', '2018-07-11 10:01:00', 35.7, 139.8, 5, '')",
};

// Photos: a interpolated, b nearest point with GPS data, c not updated, d without an analysis row.
const char *const PhotoSql[] = {
    "insert into Exif (SourceFile, FileName, DateTimeOriginal) values ('/p/a.jpg', 'a.jpg', '2018-07-11 10:00:05')",
    "insert into Exif (SourceFile, FileName, DateTimeOriginal, GpsDateTime, GPSLatitude, GPSLongitude, GPSAltitude,"
    " GPSLatitudeS, GPSLongitudeS) values ('/p/b.jpg', 'b.jpg', '2018-07-11 10:00:21', '2018-07-10 20:00:00',"
    " 35.6581, 139.5, 12.3, '35 deg 39'' 29.16\" N', '139 deg 30'' 0.00\" E')",
    "insert into Exif (SourceFile, FileName, DateTimeOriginal, GPSLongitude, GPSAltitude, GPSLongitudeS)"
    " values ('/p/c.jpg', 'c.jpg', '2018-07-11 12:00:00', 139.1, 0, '139 deg 6'' 0.00\" E')",
    "insert into Exif (SourceFile, FileName, DateTimeOriginal, GPSLatitudeS, GPSLongitudeS) values"
    " ('/p/d.jpg', 'd.jpg', '2018-07-11 13:00:00', '95 deg 0'' 0.00\" N', '139 deg 0'' 0.00\" E')",
};

// Analysis rows for photos a, b and c; photo d has none. BAInterval and TimeLag are seconds: for
// a, 10:00:10 − 10:00:00 = 10 and 10:00:05 − 10:00:00 = 5. For b, 10:01:00 − 10:00:20 = 40 and 21
// − 20 = 1. For c, 12:00:00 − 10:01:00 = 7140, with no following point.
const char *const AnalysisSql[] = {
    "insert into Inquiry (FileName, ExifID, ExifDateTime, GpxJst, BJST, AJST, BAInterval, TimeLag, ToBe) values"
    " ('a.jpg', 1, '2018-07-11 10:00:05', '2018-07-11 10:00:00', '2018-07-11 10:00:00', '2018-07-11 10:00:10', 10, 5, 1),"
    " ('b.jpg', 2, '2018-07-11 10:00:21', '2018-07-11 10:00:20', '2018-07-11 10:00:20', '2018-07-11 10:01:00', 40, 1, 2),"
    " ('c.jpg', 3, '2018-07-11 12:00:00', '2018-07-11 10:01:00', '2018-07-11 10:01:00', null, null, 7140, -1)",
};

// Rows of the photo grid (DateTimeOriginal order) and of the track grid (UTC order).
enum PhotoRow { PhotoA, PhotoB, PhotoC, PhotoD };

// Runs each statement in order and stops at the first failure. The QVERIFY returns only from this
// helper.
template <size_t N>
void execAll(TKartolinDB &db, const char *const (&statements)[N])
{
    for (const char *sql : statements) {
        QString error;
        QVERIFY2(db.exec(QString::fromUtf8(sql), {}, &error), qPrintable(error));
    }
}

QString text(const QAbstractItemModel &model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role).toString();
}

QVariant raw(const QAbstractItemModel &model, int row, int column)
{
    return model.data(model.index(row, column), RawValueRole);
}

// An invalid QColor stands for "no foreground given", which lets tests assert that a row has no
// colour.
QColor foreground(const QAbstractItemModel &model, int row)
{
    const QVariant v = model.data(model.index(row, 0), Qt::ForegroundRole);
    return v.isNull() ? QColor() : v.value<QBrush>().color();
}

// Looks only at column 1 and compares it with the marked-row colour.
bool hasMarkedBackground(const QAbstractItemModel &model, int row)
{
    const QVariant v = model.data(model.index(row, 1), Qt::BackgroundRole);
    return !v.isNull() && v.value<QBrush>().color() == ToQColor(MarkedRowColor);
}

bool isBold(const QAbstractItemModel &model, int row, int column)
{
    const QVariant v = model.data(model.index(row, column), Qt::FontRole);
    return !v.isNull() && v.value<QFont>().bold();
}

QStringList fieldNames(const GridModel &model)
{
    QStringList names;
    for (const GridField &f : model.fields())
        names << f.name;
    return names;
}

// A started database with the fixture rows and the three models over it.
struct Fixture
{
    TestProgramFolder folder;
    std::unique_ptr<TKartolinDB> db = folder.startDatabase();
    // Stays empty until fill, so the models are created only after the rows exist.
    std::unique_ptr<GridModels> models;

    // Order matters: track, then altitudes, then photos, then analysis, and only then the models
    // and their style, so the models' first load sees every row.
    void fill()
    {
        execAll(*db, TrackSql);
        // As a track file whose first point reads <ele>0</ele> among real elevations: a real 0 m.
        db->setGpxAltitudes(std::make_shared<GpxAltitudes>(GpxAltitudes{{}, true}));
        execAll(*db, PhotoSql);
        execAll(*db, AnalysisSql);
        models = std::make_unique<GridModels>(*db);
        // Colours, marked rows and bold text come from the style. rowColoursByUpdateClass removes
        // it to show that none remain.
        models->setStyle(WindowGridStyle());
    }
};

} // namespace

class TestGridModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Models made without a database still expose their full field lists in display order.
    void displayOrder()
    {
        ExifInqModel photos;
        GpxModel track;
        InquiryModel analysis;
        QCOMPARE(fieldNames(photos),
                 QStringList({"ID", "SourceFile", "FileName", "DateTimeOriginal", "GpsDateTime", "GpsJDateTime",
                              "GPSLatitude", "GPSLongitude", "GPSLatitudeS", "GPSLongitudeS", "GPSLatS2", "GPSLonS2",
                              "GPSAltitude", "GsiGoAboveSeaLevel2", "ExifDateTime", "BJST", "AJST", "GpxJst", "ToBe",
                              "JToBe", "ToBeLat", "ToBeLon", "ToBeLatS", "ToBeLonS", "ToBeEle"}));
        QCOMPARE(fieldNames(track),
                 QStringList({"ID", "UTC", "JST", "Lat", "Lon", "LatS", "LonS", "Ele", "GsiGoAboveSeaLevel2", "Name"}));
        QCOMPARE(fieldNames(analysis),
                 QStringList({"ID", "FileName", "ExifID", "GpxID", "ExifDateTime", "GpxJst", "BJST", "AJST",
                              "BAInterval", "TimeLag", "ToBe", "JToBe", "GpsLat", "GpsLon", "GpsEle", "GpsLatS",
                              "GpsLonS"}));
    }

    void fieldDefinitions_data()
    {
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("rightAligned");
        // Each data row is named "dataset.field", for example "GpxQ.Name".
        auto row = [](const char *dataset, const char *field, const char *label, int width, bool visible, bool right) {
            QTest::addRow("%s.%s", dataset, field)
                << QString::fromUtf8(dataset) << QString::fromUtf8(field) << QString::fromUtf8(label) << width
                << visible << right;
        };
        row("ExifInqQ", "ID", "ID", 5, true, true);
        row("ExifInqQ", "SourceFile", "SourceFile", 0, false, false);
        row("ExifInqQ", "FileName", "ファイル名", 13, true, false);
        row("ExifInqQ", "DateTimeOriginal", "DateTimeOriginal", 18, true, false);
        row("ExifInqQ", "GpsDateTime", "GpsDateTime", 0, false, false);
        row("ExifInqQ", "GpsJDateTime", "Gps日本時刻", 18, true, false);
        row("ExifInqQ", "GPSLatitude", "緯度", 11, true, true);
        row("ExifInqQ", "GPSLongitude", "経度", 11, true, true);
        row("ExifInqQ", "GPSLatS2", "緯度", 11, false, false);
        row("ExifInqQ", "GPSLonS2", "経度", 11, false, false);
        row("ExifInqQ", "GPSAltitude", "標高", 8, true, true);
        row("ExifInqQ", "GsiGoAboveSeaLevel2", "地理院標高(海抜)", 10, false, true);
        row("ExifInqQ", "ToBe", "ToBe", 0, false, true);
        row("ExifInqQ", "ToBeLat", "→緯度", 11, true, true);
        row("ExifInqQ", "ToBeLon", "→経度", 11, true, true);
        row("ExifInqQ", "ToBeLatS", "→緯度", 11, false, false);
        row("ExifInqQ", "ToBeLonS", "→経度", 11, false, false);
        row("ExifInqQ", "ToBeEle", "→標高", 8, true, true);
        row("GpxQ", "ID", "ID", 5, true, true);
        row("GpxQ", "UTC", "UTC(協定世界時)", 0, false, false);
        row("GpxQ", "JST", "JST(日本標準時)", 18, true, false);
        row("GpxQ", "Lat", "緯度", 11, true, true);
        row("GpxQ", "LonS", "経度", 11, false, false);
        row("GpxQ", "Ele", "標高", 8, true, true);
        row("GpxQ", "GsiGoAboveSeaLevel2", "地理院標高(海抜)", 10, false, true);
        row("GpxQ", "Name", "地名", 40, true, false);
        row("InquiryQ", "GpxJst", "Gpx時刻", 18, false, false);
        row("InquiryQ", "BJST", "直前Gpx", 8, true, false);
        row("InquiryQ", "AJST", "直後Gpx", 8, true, false);
        row("InquiryQ", "BAInterval", "補間幅", 6, true, true);
        row("InquiryQ", "TimeLag", "直近差", 6, true, true);
        row("InquiryQ", "ToBe", "ToBe", 3, false, true);
        row("InquiryQ", "JToBe", "更新", 4, true, false);
        row("InquiryQ", "GpsLat", "→緯度", 11, true, true);
        row("InquiryQ", "GpsEle", "→標高", 8, false, true);
        row("InquiryQ", "GpsLatS", "→緯度", 11, false, false);
    }

    void fieldDefinitions()
    {
        QFETCH(QString, dataset);
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(int, width);
        QFETCH(bool, visible);
        QFETCH(bool, rightAligned);
        ExifInqModel photos;
        GpxModel track;
        InquiryModel analysis;
        // Any name other than ExifInqQ or GpxQ selects the analysis model.
        const GridModel &model = dataset == "ExifInqQ" ? static_cast<GridModel &>(photos)
                                 : dataset == "GpxQ"   ? static_cast<GridModel &>(track)
                                                       : static_cast<GridModel &>(analysis);
        // columnOf gives -1 for an unknown field, so a misspelt field fails here rather than
        // reading column -1.
        const int column = model.columnOf(field);
        QVERIFY(column >= 0);
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), label);
        QCOMPARE(model.headerData(column, Qt::Horizontal, FieldNameRole).toString(), field);
        QCOMPARE(model.field(column).width, width);
        QCOMPARE(model.isColumnVisible(column), visible);
        QCOMPARE(bool(model.field(column).alignment & Qt::AlignRight), rightAligned);
    }

    // Covers the display formats before any settings, after settings, and after photo digits
    // change. The stored raw values and plain text must stay the same throughout.
    void formatsFollowTheDigitSettings()
    {
        Fixture f;
        f.fill();
        ExifInqModel &photos = *f.models->exifInq();
        GpxModel &track = *f.models->gpx();
        InquiryModel &analysis = *f.models->inquiry();

        // The fixed formats until the settings apply.
        QCOMPARE(text(photos, PhotoB, ExifInqModel::GPSLatitude), QStringLiteral("35.6581"));
        QCOMPARE(text(photos, PhotoB, ExifInqModel::GPSAltitude), QStringLiteral("12.3"));
        QCOMPARE(text(analysis, 0, InquiryModel::GpsLat), QStringLiteral("35.55"));
        // Before any settings, 100.25 is shown with one place as 100.3.
        QCOMPARE(text(track, 1, GpxModel::Ele), QStringLiteral("100.3"));

        ConfigSettings settings;
        settings.gpxEleDigits = 0;
        settings.exifEleDigits = 0;
        f.models->applySettings(settings);
        // With settings, the track shows six places, and a value below 1 loses its leading zero:
        // 0.5 becomes ".500000".
        QCOMPARE(text(track, 0, GpxModel::Lat), QStringLiteral("35.500000"));
        QCOMPARE(text(track, 2, GpxModel::Lat), QStringLiteral(".500000"));
        QCOMPARE(text(track, 0, GpxModel::Ele), QString()); // 0 with no places shows nothing
        QCOMPARE(text(track, 1, GpxModel::Ele), QStringLiteral("100"));
        QCOMPARE(text(photos, PhotoC, ExifInqModel::GPSAltitude), QString());
        QCOMPARE(text(photos, PhotoB, ExifInqModel::GPSAltitude), QStringLiteral("12"));
        // Analysis row 1 plans photo b at the 10:00:20 point, whose latitude 0.5 shows as
        // ".500000".
        QCOMPARE(text(analysis, 1, InquiryModel::GpsLat), QStringLiteral(".500000"));

        // Eight places reach the photo and analysis grids at once.
        QSignalSpy photoChanges(&photos, &QAbstractItemModel::dataChanged);
        QSignalSpy analysisChanges(&analysis, &QAbstractItemModel::dataChanged);
        // Eight places for coordinates and two for elevations. 50.125, halfway between 0 and
        // 100.25, shows as 50.13.
        f.models->setPhotoDigits(8, 2);
        QVERIFY(photoChanges.count() > 0);
        QVERIFY(analysisChanges.count() > 0);
        QCOMPARE(text(photos, PhotoB, ExifInqModel::GPSLatitude), QStringLiteral("35.65810000"));
        QCOMPARE(text(photos, PhotoA, ExifInqModel::ToBeLat), QStringLiteral("35.55000000"));
        QCOMPARE(text(photos, PhotoA, ExifInqModel::ToBeEle), QStringLiteral("50.13"));
        QCOMPARE(text(analysis, 0, InquiryModel::GpsLon), QStringLiteral("139.55000000"));
        QCOMPARE(text(track, 0, GpxModel::Lat), QStringLiteral("35.500000")); // the track has its own setting

        // Raw values and plain text stay as stored, whatever the display shows.
        QCOMPARE(raw(photos, PhotoB, ExifInqModel::GPSLatitude).toDouble(), 35.6581);
        QCOMPARE(text(photos, PhotoB, ExifInqModel::GPSLatitude, PlainTextRole), QStringLiteral("35.6581"));
        QCOMPARE(text(track, 1, GpxModel::Ele, PlainTextRole), QStringLiteral("100.25"));
    }

    // Stored times versus their display: GpsDateTime 2018-07-10 20:00:00 is shown nine hours later
    // as 2018-07-11 05:00:00. BJST shows only the time of day while its raw value keeps the date,
    // and a missing AJST shows as empty text.
    void timesShownAndKept()
    {
        Fixture f;
        f.fill();
        const ExifInqModel &photos = *f.models->exifInq();
        const InquiryModel &analysis = *f.models->inquiry();
        QCOMPARE(text(photos, PhotoB, ExifInqModel::GpsJDateTime), QStringLiteral("2018-07-11 05:00:00"));
        QVERIFY(raw(photos, PhotoA, ExifInqModel::GpsJDateTime).isNull());
        QCOMPARE(text(photos, PhotoA, ExifInqModel::DateTimeOriginal), QStringLiteral("2018-07-11 10:00:05"));
        QCOMPARE(text(analysis, 0, InquiryModel::BJST), QStringLiteral("10:00:00"));
        QCOMPARE(raw(analysis, 0, InquiryModel::BJST).toString(), QStringLiteral("2018-07-11 10:00:00"));
        QCOMPARE(text(analysis, 2, InquiryModel::AJST), QString());
        QCOMPARE(text(analysis, 2, InquiryModel::TimeLag), QStringLiteral("7140"));
    }

    // Form 0 hides the decimal coordinate columns and shows the degree-minute-second columns in
    // all three grids. Form 1 switches them back.
    void dmsSwitchInAllThreeGrids()
    {
        Fixture f;
        f.fill();
        ExifInqModel &photos = *f.models->exifInq();
        GpxModel &track = *f.models->gpx();
        InquiryModel &analysis = *f.models->inquiry();
        QSignalSpy switched(&photos, &GridModel::columnVisibilityChanged);

        f.models->setLatLonForm(0);
        // Eight changes in the photo grid: four decimal columns hidden and four text columns
        // shown.
        QCOMPARE(switched.count(), 8);
        for (int column : {ExifInqModel::GPSLatitude, ExifInqModel::GPSLongitude, ExifInqModel::ToBeLat, ExifInqModel::ToBeLon})
            QVERIFY(!photos.isColumnVisible(column));
        for (int column : {ExifInqModel::GPSLatS2, ExifInqModel::GPSLonS2, ExifInqModel::ToBeLatS, ExifInqModel::ToBeLonS})
            QVERIFY(photos.isColumnVisible(column));
        QVERIFY(!track.isColumnVisible(GpxModel::Lat) && !track.isColumnVisible(GpxModel::Lon));
        QVERIFY(track.isColumnVisible(GpxModel::LatS) && track.isColumnVisible(GpxModel::LonS));
        QVERIFY(!analysis.isColumnVisible(InquiryModel::GpsLat) && !analysis.isColumnVisible(InquiryModel::GpsLon));
        QVERIFY(analysis.isColumnVisible(InquiryModel::GpsLatS) && analysis.isColumnVisible(InquiryModel::GpsLonS));
        QVERIFY(photos.isColumnVisible(ExifInqModel::GPSAltitude)); // elevations are not switched

        // Degrees are padded to three places: 35.5 gives " 35ﾟ30'00.00\"". The 10:00:20 point's
        // longitude 139.7 gives 139ﾟ42'00.00", since 0.7 × 60 = 42.
        QCOMPARE(text(track, 0, GpxModel::LatS), QString::fromUtf8(" 35ﾟ30'00.00\""));
        QCOMPARE(text(photos, PhotoA, ExifInqModel::ToBeLatS), DegToDmsMark(35.55));
        QCOMPARE(text(analysis, 1, InquiryModel::GpsLonS), QString::fromUtf8("139ﾟ42'00.00\""));

        f.models->setLatLonForm(1);
        QVERIFY(photos.isColumnVisible(ExifInqModel::GPSLatitude) && !photos.isColumnVisible(ExifInqModel::GPSLatS2));
        QVERIFY(track.isColumnVisible(GpxModel::Lat) && !track.isColumnVisible(GpxModel::LatS));
    }

    void coordinateTextsFromExifTool()
    {
        Fixture f;
        f.fill();
        const ExifInqModel &photos = *f.models->exifInq();
        // ExifTool's "35 deg 39' 29.16\" N" is rewritten in the grid's own degree form.
        QCOMPARE(text(photos, PhotoB, ExifInqModel::GPSLatS2), QString::fromUtf8(" 35ﾟ39'29.16\""));
        QCOMPARE(text(photos, PhotoB, ExifInqModel::GPSLonS2), QString::fromUtf8("139ﾟ30'00.00\""));
        // Without a latitude text neither text is read, though the longitude text is there.
        QVERIFY(raw(photos, PhotoC, ExifInqModel::GPSLatS2).isNull());
        QVERIFY(raw(photos, PhotoC, ExifInqModel::GPSLonS2).isNull());
        // A rejected latitude (95 degrees) leaves its own text empty only.
        QVERIFY(raw(photos, PhotoD, ExifInqModel::GPSLatS2).isNull());
        QCOMPARE(text(photos, PhotoD, ExifInqModel::GPSLonS2), QString::fromUtf8("139ﾟ00'00.00\""));
    }

    // Photo a at 10:00:05 lies halfway between 10:00:00 (35.5, 139.5, 0 m) and 10:00:10 (35.6,
    // 139.6, 100.25 m). That gives 35.55, 139.55 and 50.125. Photo b takes the 10:00:20 point as
    // it is.
    void plannedPositionLookups()
    {
        Fixture f;
        f.fill();
        const ExifInqModel &photos = *f.models->exifInq();
        const InquiryModel &analysis = *f.models->inquiry();
        // Interpolated halfway between 10:00:00 and 10:00:10.
        QCOMPARE(raw(photos, PhotoA, ExifInqModel::ToBeLat).toDouble(), 35.55);
        QCOMPARE(raw(photos, PhotoA, ExifInqModel::ToBeLon).toDouble(), 139.55);
        QCOMPARE(raw(photos, PhotoA, ExifInqModel::ToBeEle).toDouble(), 50.125);
        QCOMPARE(text(photos, PhotoA, ExifInqModel::JToBe), QStringLiteral("補間"));
        // The nearest point 10:00:20.
        QCOMPARE(raw(photos, PhotoB, ExifInqModel::ToBeLat).toDouble(), 0.5);
        QCOMPARE(raw(photos, PhotoB, ExifInqModel::ToBeEle).toDouble(), 12.0);
        QCOMPARE(text(photos, PhotoB, ExifInqModel::JToBe), QStringLiteral("直近"));
        // Not updated, and no analysis at all: empty.
        for (int row : {int(PhotoC), int(PhotoD)}) {
            QVERIFY(raw(photos, row, ExifInqModel::ToBeLat).isNull());
            QVERIFY(raw(photos, row, ExifInqModel::ToBeLatS).isNull());
            QVERIFY(raw(photos, row, ExifInqModel::JToBe).isNull());
        }
        // The analysis grid computes the same positions.
        QCOMPARE(raw(analysis, 0, InquiryModel::GpsLat).toDouble(), 35.55);
        QCOMPARE(raw(analysis, 1, InquiryModel::GpsEle).toDouble(), 12.0);
        QVERIFY(raw(analysis, 2, InquiryModel::GpsLat).isNull());

        // Row lookups give -1 for an ID that is not in the grid. Photo d, Exif ID 4, has no
        // analysis row.
        QCOMPARE(photos.rowOfId(3), int(PhotoC));
        QCOMPARE(photos.rowOfId(99), -1);
        QCOMPARE(analysis.rowOfExifId(2), 1);
        QCOMPARE(analysis.rowOfExifId(4), -1);
    }

    void currentPhotoPosition()
    {
        Fixture f;
        f.fill();
        const ExifInqModel &photos = *f.models->exifInq();
        using Position = std::optional<std::pair<QString, QString>>;
        // The stored GPS position wins when the photo has both latitude and longitude, as photo b
        // does.
        QCOMPARE(CurrentPhotoPosition(photos, PhotoB), Position(std::pair{QStringLiteral("35.6581"), QStringLiteral("139.5")}));
        // No GPS data: the planned position.
        QCOMPARE(CurrentPhotoPosition(photos, PhotoA), Position(std::pair{QStringLiteral("35.55"), QStringLiteral("139.55")}));
        // A longitude alone is not a position, and the planned one is not consulted then.
        QCOMPARE(CurrentPhotoPosition(photos, PhotoC), Position());
        QCOMPARE(CurrentPhotoPosition(photos, PhotoD), Position());
        // A row past the end gives no position rather than failing.
        QCOMPARE(CurrentPhotoPosition(photos, 17), Position());
    }

    void rowColoursByUpdateClass()
    {
        Fixture f;
        f.fill();
        ExifInqModel &photos = *f.models->exifInq();
        InquiryModel &analysis = *f.models->inquiry();
        // The colour follows ToBe: 1 (interpolated) is dark blue, 2 (nearest) is green, and -1
        // (not updated) is red. A photo without an analysis row gets no colour.
        QCOMPARE(foreground(photos, PhotoA), QColor(0, 0, 119));
        QCOMPARE(foreground(photos, PhotoB), QColor(0, 128, 0));
        QCOMPARE(foreground(photos, PhotoC), QColor(208, 0, 0));
        QVERIFY(!foreground(photos, PhotoD).isValid());
        QCOMPARE(foreground(analysis, 1), QColor(0, 128, 0));

        QSignalSpy repainted(&photos, &QAbstractItemModel::dataChanged);
        ConfigSettings settings;
        settings.fontColor2 = 0xFF8000; // blue 255, green 128, red 0
        f.models->applySettings(settings);
        QVERIFY(!repainted.isEmpty());
        // Only the nearest-point colour changes, in both grids; the interpolated colour stays as
        // it was.
        QCOMPARE(foreground(photos, PhotoB), QColor(0, 128, 255));
        QCOMPARE(foreground(analysis, 1), QColor(0, 128, 255));
        QCOMPARE(foreground(photos, PhotoA), QColor(0, 0, 119));

        // Without a style (kartolin-cli, the exports) the models answer no style roles.
        f.models->setStyle(nullptr);
        // A current row is set after the style is gone, yet still produces no mark and no bold
        // text.
        photos.setCurrentRow(PhotoB);
        QVERIFY(!foreground(photos, PhotoB).isValid());
        QVERIFY(!hasMarkedBackground(photos, PhotoB));
        QVERIFY(!isBold(photos, PhotoB, ExifInqModel::DateTimeOriginal));
    }

    // The selected photo row gets the marked background and a bold DateTimeOriginal, and no other
    // column is bold. The analysis grid marks its selected row without bold text.
    void selectedRowsAreMarked()
    {
        Fixture f;
        f.fill();
        ExifInqModel &photos = *f.models->exifInq();
        InquiryModel &analysis = *f.models->inquiry();
        photos.setCurrentRow(PhotoB);
        QVERIFY(hasMarkedBackground(photos, PhotoB));
        QVERIFY(!hasMarkedBackground(photos, PhotoA));
        QVERIFY(isBold(photos, PhotoB, ExifInqModel::DateTimeOriginal));
        QVERIFY(!isBold(photos, PhotoB, ExifInqModel::FileName));
        analysis.setCurrentRow(2);
        QVERIFY(hasMarkedBackground(analysis, 2));
        QVERIFY(!isBold(analysis, 2, InquiryModel::ExifDateTime));
    }

    // Which track rows the selected photo marks: an interpolated photo marks both neighbouring
    // points, and a nearest-point photo marks that point. A photo that is not updated falls back
    // to the selected track row. Marked rows show JST in bold.
    void trackRowsOfTheSelectedPhoto()
    {
        Fixture f;
        f.fill();
        ExifInqModel &photos = *f.models->exifInq();
        GpxModel &track = *f.models->gpx();
        auto markedRows = [&track] {
            QList<int> rows;
            for (int r = 0; r < track.rowCount(); ++r) {
                if (hasMarkedBackground(track, r))
                    rows << r;
            }
            return rows;
        };
        // The selected track row is set first so the fallback for photo c has a row to mark.
        track.setCurrentRow(3);

        track.setCurrentPhoto(photos.trackMarks(PhotoA)); // interpolated: both neighbours
        QCOMPARE(markedRows(), QList<int>({0, 1}));
        QVERIFY(isBold(track, 0, GpxModel::JST));
        QVERIFY(!isBold(track, 0, GpxModel::Lat));
        QVERIFY(!isBold(track, 3, GpxModel::JST));

        track.setCurrentPhoto(photos.trackMarks(PhotoB)); // nearest point only
        QCOMPARE(markedRows(), QList<int>({2}));

        track.setCurrentPhoto(photos.trackMarks(PhotoC)); // not updated: the selected track row instead
        QCOMPARE(markedRows(), QList<int>({3}));
        QVERIFY(!isBold(track, 3, GpxModel::JST));
        // With photo c the mark follows the selected track row, so moving the selection moves the
        // mark.
        track.setCurrentRow(1);
        QCOMPARE(markedRows(), QList<int>({1}));

        // rowOfJst needs an exact time; 09:00:00 is not in the track, so the result is -1.
        QCOMPARE(track.rowOfJst(QStringLiteral("2018-07-11 10:00:20")), 2);
        QCOMPARE(track.rowOfJst(QStringLiteral("2018-07-11 09:00:00")), -1);
        QCOMPARE(track.rowOfId(4), 3);
    }

    // Which changes reach the grids: cached elevations update the values without a reset, a track
    // change drops a plan, a new photo appears, other tables reload nothing, and a closed database
    // empties every grid.
    void reloadsOnChangedTables()
    {
        Fixture f;
        f.fill();
        ExifInqModel &photos = *f.models->exifInq();
        GpxModel &track = *f.models->gpx();
        QSignalSpy refreshed(f.models.get(), &GridModels::refreshed);
        QSignalSpy photoResets(&photos, &QAbstractItemModel::modelReset);

        // The cached elevations reach both grids without resetting them.
        {
            // The scope reports the table change when it ends. Elevations are matched by
            // coordinate text, so photo b's 35.6581/139.5 and track row 0's 35.5/139.5 find
            // theirs. Photo a has no GPS position and gets none.
            DbChangeScope scope(*f.db, DbTable::RevGeoMetriHistory);
            QVERIFY(f.db->exec(QStringLiteral("insert into RevGeoMetriHistory (Service, Lat, Lon, Elevation) values "
                                              "('GsiGo_Elevation', '35.6581', '139.5', '812.4'),"
                                              "('GsiGo_Elevation', '35.5', '139.5', '3.1')")));
        }
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(photoResets.count(), 0);
        QCOMPARE(text(photos, PhotoB, ExifInqModel::GsiGoAboveSeaLevel2), QStringLiteral("812.4"));
        QVERIFY(raw(photos, PhotoA, ExifInqModel::GsiGoAboveSeaLevel2).isNull());
        QCOMPARE(text(track, 0, GpxModel::GsiGoAboveSeaLevel2), QStringLiteral("3.1"));

        // A track without the point 10:00:20: the nearest-point plan of photo b is gone.
        {
            // Photo b's plan comes from the 10:00:20 point, so deleting that point leaves b
            // without a plan, in the photo grid and in the analysis grid alike. Photo a's
            // interpolation between 10:00:00 and 10:00:10 is unaffected.
            DbChangeScope scope(*f.db, DbTable::Gpx);
            QVERIFY(f.db->exec(QStringLiteral("delete from Gpx where JST = '2018-07-11 10:00:20'")));
        }
        QCOMPARE(track.rowCount(), 3);
        QVERIFY(raw(photos, PhotoB, ExifInqModel::ToBeLat).isNull());
        QCOMPARE(raw(photos, PhotoA, ExifInqModel::ToBeLat).toDouble(), 35.55);
        QVERIFY(raw(*f.models->inquiry(), 1, InquiryModel::GpsLat).isNull());

        // A new photo appears after its table changed; a change of other tables reloads nothing.
        {
            DbChangeScope scope(*f.db, DbTable::Exif);
            // The new photo at 09:00 is the earliest by DateTimeOriginal, so it becomes row 0 of
            // five.
            QVERIFY(f.db->exec(QStringLiteral("insert into Exif (FileName, DateTimeOriginal) values ('e.jpg', '2018-07-11 09:00:00')")));
        }
        QCOMPARE(photos.rowCount(), 5);
        QCOMPARE(text(photos, 0, ExifInqModel::FileName), QStringLiteral("e.jpg"));
        const int resets = photoResets.count();
        // Ending a change of an unrelated table triggers no reset.
        f.db->endChange(DbTable::Muni);
        QCOMPARE(photoResets.count(), resets);

        // A closed database leaves nothing to show.
        f.db->close();
        // After the database is closed, a refresh leaves all three grids with no rows.
        f.models->refresh();
        QCOMPARE(photos.rowCount(), 0);
        QCOMPARE(track.rowCount(), 0);
        QCOMPARE(f.models->inquiry()->rowCount(), 0);
    }
};

QTEST_MAIN(TestGridModels)
#include "test_gridmodels.moc"
