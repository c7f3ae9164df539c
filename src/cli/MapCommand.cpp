// kartolin-cli map [--photos DIR] [--gpx FILE] --html OUT.html [--geojson DIR] [--kml DIR]
// Builds the map page (and on request the four GeoJSON layers and their KML) from a photo folder and/or a
// track, as the map window does: photos without their own position are placed where the matching
// analysis (default widths, no correction) puts them.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/GeotagPlan.h"

#include "base/Paths.h"
#include "base/Session.h"
#include "base/Settings.h"
#include "db/KartolinDB.h"
#include "geotag/Analysis.h"
#include "geotag/GridModels.h"
#include "tracktools/TrackLoad.h"
#include "mapexport/MapExport.h"
#include "photoimport/PhotoImport.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Printed after any fault from parseArguments, followed by exit code 2.
const QString Usage = QStringLiteral(
    "usage: kartolin-cli map [--photos DIR] [--gpx FILE] --html OUT.html [--geojson DIR] [--kml DIR]");

// The paths as given on the command line. An empty string means the option was not given, and the
// required-option check in parseArguments relies on that.
struct MapOptions
{
    QString photos, gpx, html, geojson, kml;
};

// Every word must be one of the five options followed by its value. TakeOptionValue moves i past
// the value, so the loop only ever sees option names. A repeated option overwrites the earlier
// value. On a fault the reason is printed and none is returned; the caller then adds the usage
// line.
std::optional<MapOptions> parseArguments(const QStringList &args)
{
    MapOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &name = args.at(i);
        // The pointer picks the field that receives the value, so one TakeOptionValue call serves
        // all five options.
        QString *target = name == QLatin1String("--photos")    ? &o.photos
                          : name == QLatin1String("--gpx")     ? &o.gpx
                          : name == QLatin1String("--html")    ? &o.html
                          : name == QLatin1String("--geojson") ? &o.geojson
                          : name == QLatin1String("--kml")     ? &o.kml
                                                               : nullptr;
        if (!target) {
            PrintErrorLine(QStringLiteral("unknown argument: %1").arg(name));
            return std::nullopt;
        }
        if (!TakeOptionValue(args, i, *target))
            return std::nullopt;
    }
    // Only --html is always required; either --photos or --gpx alone is enough, so "--gpx walk.gpx
    // --html out.html" passes.
    if (o.html.isEmpty() || (o.photos.isEmpty() && o.gpx.isEmpty())) {
        PrintErrorLine(QStringLiteral("--html and at least one of --photos and --gpx are required"));
        return std::nullopt;
    }
    return o;
}

// On failure prints the native path and the reason, then returns false so the caller can stop with
// exit 1.
bool writeFile(const QString &path, const QString &text)
{
    QString error;
    if (WriteBomTextFile(path, text, &error))
        return true;
    PrintErrorLine(QStringLiteral("%1 に書き込めません（%2）").arg(QDir::toNativeSeparators(path), error));
    return false;
}

// Names and texts are paired by index, and the caller passes four of each. A text that is blank
// after trimming gets no file at all. The folder is created first, even when no file follows.
// Stops at the first write that fails.
bool writeLayers(const QString &folder, const QStringList &names, const QStringList &texts)
{
    if (!QDir().mkpath(folder)) {
        PrintErrorLine(QStringLiteral("%1 を作成できません").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!texts.at(i).trimmed().isEmpty() && !writeFile(QDir(folder).filePath(names.at(i)), texts.at(i)))
            return false;
    return true;
}

} // namespace

// Runs in order: parse, start the database, import photos, load the track, run the matching
// analysis when both are present, then build and write. Exit 2 for usage faults, 1 for any other
// failure, and 0 once the page and the requested layers are written.
int RunMapCommand(const QStringList &args)
{
    const std::optional<MapOptions> options = parseArguments(args);
    if (!options) {
        PrintErrorLine(Usage);
        return 2;
    }
    // prompt lives until the function returns, so the ScopedPrompt that holds its address never
    // points past it.
    StderrPrompt prompt;
    ScopedPrompt scoped(&prompt);
    QuietChildPrograms quiet;
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;

    KartolinSession &session = KartolinSession::current();
    if (!options->photos.isEmpty()) {
        if (!ImportPhotoFolderForCli(db, options->photos))
            return 1;
    }
    if (!options->gpx.isEmpty()) {
        // ActionGpxToDB3 takes no path argument and works from the session, so the absolute path
        // must be set first. LoadMapData later receives the same session.gpxFileName.
        session.gpxFileName = QFileInfo(options->gpx).absoluteFilePath();
        const GpxLoadResult loaded = ActionGpxToDB3();
        if (!loaded.ok()) {
            PrintErrorLine(GpxUnsuitableFileMessage);
            PrintErrorLine(loaded.error);
            return 1;
        }
    }
    // The analysis runs only with both inputs. It uses session.merge, which no option of this
    // command changes.
    if (!options->photos.isEmpty() && !options->gpx.isEmpty()) {
        const InquiryOutcome outcome = ActionInquiry(db, session.merge);
        if (!outcome.error.isEmpty()) {
            PrintErrorLine(outcome.error);
            return 1;
        }
    }

    QString error;
    // Without the page templates from the HTML folder no page can be built, so this stops with the
    // loader's reason.
    const std::optional<MapTemplates> templates = MapTemplates::load(HtmlFolder(), &error);
    if (!templates) {
        PrintErrorLine(error);
        return 1;
    }
    IniFile ini;
    const GeoJsonSettings settings = GeoJsonSettings::load(ini);
    const MapServiceUrls urls = MapServiceUrls::load(ini);
    // The grid model is filled from the database, the track's time index and the cached
    // elevations, and LoadMapData reads the photos from it.
    ExifInqModel photos;
    photos.load(db, GpxJstIndex(db), ElevationCache::load(db));
    // No grid row is selected here: the map is centred on the first photo that has a position.
    MapData data = LoadMapData(db, photos, -1, session.gpxFileName);
    // When no photo has a position, selectedPhoto is left as LoadMapData set it.
    if (!data.photos.isEmpty())
        data.selectedPhoto = std::pair{data.photos.first().lat, data.photos.first().lon};
    const MapBuild build = BuildMap(data, settings.style, urls, *templates, LeafletFolderUrl());
    // The three checks give distinct messages: no data at all, data without any position, and a
    // page that came out blank.
    if (build.stop == MapBuildStop::NoData) {
        PrintErrorLine(NoMapDataMessage);
        return 1;
    }
    if (build.stop == MapBuildStop::NoPositions) {
        PrintErrorLine(NoMapPositionsMessage);
        return 1;
    }
    if (build.page.blank()) {
        PrintErrorLine(QStringLiteral("地図に表示する位置がありません"));
        return 1;
    }
    // The page is written before the layers, so a later layer failure returns 1 but leaves the
    // HTML file in place.
    if (!writeFile(options->html, build.page.text))
        return 1;
    const MapLayers &l = build.layers;
    if (!options->geojson.isEmpty()
        && !writeLayers(options->geojson,
                        {QStringLiteral("ExifPoint.geojson"), QStringLiteral("GpxPoint.geojson"),
                         QStringLiteral("GpxLine.geojson"), QStringLiteral("GpxNamePoint.geojson")},
                        {l.exif, l.gpxP, l.gpxL, l.gpxNP}))
        return 1;
    if (!options->kml.isEmpty()) {
        // Conversion errors are printed but do not stop the command; the KML texts that are not
        // blank are still written.
        const MapKml kml = ConvertLayersToKml(l, settings.style, urls);
        for (const QString &e : kml.errors)
            PrintErrorLine(e);
        if (!writeLayers(options->kml,
                         {QStringLiteral("ExifPoint.kml"), QStringLiteral("GpxPoint.kml"), QStringLiteral("GpxLine.kml"),
                          QStringLiteral("GpxNamePoint.kml")},
                         {kml.exif, kml.gpxP, kml.gpxL, kml.gpxNP}))
            return 1;
    }
    return 0;
}
