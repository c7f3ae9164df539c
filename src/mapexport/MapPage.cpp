/*
 * Fills the HTML map template with the four GeoJSON layers and the page settings, and can write
 * the local map library into a finished page. MapTemplates::load reads the template and the four
 * layer snippets. BuildMapPage converts the template to CR LF line ends, then replaces
 * placeholders, records each layer as present or absent in flags, and builds the initial-layer and
 * overlay lists. Text placed into script goes through ScriptSafeData or JsStringBody.
 * SelfContainedMapPage replaces the leaflet style sheet and script links with the files' contents.
 */
#include "mapexport/MapPage.h"

#include "base/Paths.h"
#include "db/Formats.h"
#include "mapexport/GeoJsonBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Only the first occurrence changes, and a missing placeholder is ignored, so a template without
// one still builds.
void ReplaceFirst(QString &text, const QString &placeholder, const QString &value)
{
    const qsizetype at = text.indexOf(placeholder);
    if (at >= 0)
        text.replace(at, placeholder.size(), value);
}

// Drops a leading byte-order mark like ReadBomTextFile does, but gives a reason naming the path in
// native separators. On failure, text is left unchanged.
bool ReadText(const QString &path, QString &text, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1 を読めません（%2）").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    text = QString::fromUtf8(bytes);
    return true;
}

bool IsBlank(const QString &text) { return text.trimmed().isEmpty(); }

} // namespace

std::optional<MapTemplates> MapTemplates::load(const QString &htmlFolder, QString *error)
{
    MapTemplates t;
    const QDir dir(htmlFolder);
    // Short-circuits at the first unreadable file, so the error names only that one.
    if (!ReadText(dir.filePath(MapPageTemplateFile), t.page, error)
        || !ReadText(dir.filePath(QStringLiteral("Var_ExifLayer.txt")), t.exifLayer, error)
        || !ReadText(dir.filePath(QStringLiteral("Var_GpxPLayer.txt")), t.gpxPLayer, error)
        || !ReadText(dir.filePath(QStringLiteral("Var_GpxLLayer.txt")), t.gpxLLayer, error)
        || !ReadText(dir.filePath(QStringLiteral("Var_GpxNPLayer.txt")), t.gpxNPLayer, error))
        return std::nullopt;
    return t;
}

QString ScriptSafeData(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('<'), QStringLiteral("\\u003C"));
    out.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    out.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return out;
}

QString JsStringBody(const QString &text)
{
    QString out = JsonStringBody(text);
    out.replace(QLatin1Char('\''), QStringLiteral("\\u0027"));
    return out;
}

QString CrLfLines(const QString &text)
{
    QString out = text;
    // Order matters: CR LF is first collapsed to LF and a lone CR to LF, then every LF is
    // expanded. Otherwise an existing CR LF would become CR CR LF. Example: "a\r\nb\rc\nd" becomes
    // "a\r\nb\r\nc\r\nd".
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return out;
}

QString LeafletFolderUrl()
{
    // Full encoding turns spaces and non-ASCII characters in the folder path into percent escapes,
    // e.g. a space becomes %20.
    return QUrl::fromLocalFile(QDir(HtmlFolder()).absoluteFilePath(QStringLiteral("leaflet")))
        .toString(QUrl::FullyEncoded);
}

namespace {

// The local file of a "file:" address in the page (HTML-escaped as the page writes it); empty otherwise.
QString localFileOf(const QString &address)
{
    QString a = address;
    // BuildMapPage writes the folder address HTML-escaped, so &amp; must be undone before the
    // address is parsed.
    a.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    const QUrl url(a);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    // An empty path, a file that cannot be opened, or one over 8 MiB gives empty bytes, which
    // callers treat as leaving the reference as it is.
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly) || f.size() > 8 * 1024 * 1024)
        return {};
    return f.readAll();
}

} // namespace

QString SelfContainedMapPage(const QString &page)
{
    QString out = page;
    // <link rel="stylesheet" href="file:///.../leaflet.css">
    static const QRegularExpression css(QStringLiteral(R"re(<link rel="stylesheet" href="(file:[^"]*/leaflet\.css)"\s*/?>)re"));
    // <script src="file:///.../leaflet.js"></script>
    static const QRegularExpression js(QStringLiteral(R"re(<script src="(file:[^"]*/leaflet\.js)"></script>)re"));
    // Only the first link is replaced, and the pattern needs rel before href exactly as written.
    QRegularExpressionMatch m = css.match(out);
    if (m.hasMatch()) {
        const QString file = localFileOf(m.captured(1));
        const QByteArray bytes = readSmallFile(file);
        if (!bytes.isEmpty()) {
            QString sheet = QString::fromUtf8(bytes);
            // url(images/x.png) -> url(data:image/png;base64,...)
            static const QRegularExpression image(QStringLiteral(R"re(url\((['"]?)(images/[A-Za-z0-9_.-]+\.png)\1\))re"));
            const QDir folder = QFileInfo(file).dir();
            QString rewritten;
            qsizetype last = 0;
            // Rebuilds the sheet piece by piece: the text between matches is copied, and each
            // image becomes a base64 data address. An unreadable image keeps its original url(...)
            // text.
            for (auto it = image.globalMatch(sheet); it.hasNext();) {
                const QRegularExpressionMatch im = it.next();
                const QByteArray png = readSmallFile(folder.filePath(im.captured(2)));
                rewritten += sheet.mid(last, im.capturedStart() - last);
                rewritten += png.isEmpty() ? im.captured(0)
                                           : QStringLiteral("url(data:image/png;base64,") + QString::fromLatin1(png.toBase64()) + QLatin1Char(')');
                last = im.capturedEnd();
            }
            rewritten += sheet.mid(last);
            // The sheet now sits inside a style element, so a "</style" in it must not close the
            // element.
            rewritten.replace(QStringLiteral("</style"), QStringLiteral("<\\/style"));
            out.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("<style>\n") + rewritten + QStringLiteral("\n</style>"));
        }
    }
    m = js.match(out);
    if (m.hasMatch()) {
        const QByteArray bytes = readSmallFile(localFileOf(m.captured(1)));
        if (!bytes.isEmpty()) {
            QString script = QString::fromUtf8(bytes);
            // Case-insensitive because HTML end tags are matched without regard to case.
            script.replace(QStringLiteral("</script"), QStringLiteral("<\\/script"), Qt::CaseInsensitive);
            out.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("<script>\n") + script + QStringLiteral("\n</script>"));
        }
    }
    return out;
}

MapPage BuildMapPage(const MapTemplates &templates, const MapLayers &layers, const MapCentre &centre,
                     const MapServiceUrls &urls, const QString &leafletFolderUrl)
{
    // Each row ties a layer's text to its two placeholders, snippet, script name and overlay
    // caption. The row order is the order of the flag characters.
    struct Layer
    {
        const QString &text;
        const char16_t *dataPlaceholder;
        const char16_t *layerPlaceholder;
        const QString &snippet;
        const char16_t *layerName;
        const char16_t *overlayName;
    };
    const Layer table[4] = {
        {layers.exif, u"*--ExifPGeoJson--*", u"*--var exifLayer--*", templates.exifLayer,
         u"exifLayer", u"撮影ポイント"},
        {layers.gpxP, u"*--GpxPGeoJson--*", u"*--var gpx_pLayer--*", templates.gpxPLayer,
         u"gpx_pLayer", u"Gpxポイント"},
        {layers.gpxL, u"*--GpxLGeoJson--*", u"*--var gpx_lLayer--*", templates.gpxLLayer,
         u"gpx_lLayer", u"Gpxライン"},
        {layers.gpxNP, u"*--GpxNPGeoJson--*", u"*--var gpx_npLayer--*",
         templates.gpxNPLayer, u"gpx_npLayer", u"GpxNameポイント"},
    };

    MapPage page;
    // Only the template and the snippets are converted; the layer data is inserted as it stands.
    QString p = CrLfLines(templates.page);
    ReplaceFirst(p, QStringLiteral("*--タイトル--*"), MapPageTitle.toHtmlEscaped());
    // Other layers are added in the loop, which skips exifLayer so it is not listed twice.
    // Example: a blank photo layer and a present line layer give "std, gpx_lLayer".
    page.initialLayers = IsBlank(layers.exif) ? QStringLiteral("std") : QStringLiteral("std, exifLayer");
    QStringList overlays;
    for (const Layer &layer : table) {
        const QString dataPlaceholder = QString::fromUtf16(layer.dataPlaceholder);
        const QString layerPlaceholder = QString::fromUtf16(layer.layerPlaceholder);
        const QString name = QString::fromUtf16(layer.layerName);
        // Both placeholders are emptied so no raw marker stays in the script.
        if (IsBlank(layer.text)) {
            page.flags += QLatin1Char('0');
            ReplaceFirst(p, dataPlaceholder, QString());
            ReplaceFirst(p, layerPlaceholder, QString());
            continue;
        }
        page.flags += QLatin1Char('1');
        ReplaceFirst(p, dataPlaceholder, ScriptSafeData(layer.text));
        ReplaceFirst(p, layerPlaceholder, CrLfLines(layer.snippet));
        if (name != QLatin1String("exifLayer"))
            page.initialLayers += QStringLiteral(", ") + name;
        // Example: the line layer adds 'Gpxライン':gpx_lLayer.
        overlays << QStringLiteral("'") + JsStringBody(QString::fromUtf16(layer.overlayName)) + QStringLiteral("':") + name;
    }
    page.overlays = overlays.join(QStringLiteral(", "));
    // With all four layers blank, text stays empty and the remaining placeholders are never
    // filled.
    if (page.blank())
        return page;

    ReplaceFirst(p, QStringLiteral("*--センター緯度、経度--*"), CoordinateKeyText(centre.lat) + QStringLiteral(",") + CoordinateKeyText(centre.lon));
    ReplaceFirst(p, QStringLiteral("*--初期表示レイヤー--*"), page.initialLayers);
    ReplaceFirst(p, QStringLiteral("*--オーバーレイボタン--*"), page.overlays);
    // The centre and the marker both use the centre text.
    ReplaceFirst(p, QStringLiteral("*--センター緯度、経度--*"), CoordinateKeyText(centre.lat) + QStringLiteral(",") + CoordinateKeyText(centre.lon));
    // Every occurrence is replaced here, unlike the placeholders filled through ReplaceFirst.
    p.replace(QStringLiteral("*--LeafletFolder--*"), leafletFolderUrl.toHtmlEscaped());
    // Escaped for use inside a quoted JavaScript string.
    ReplaceFirst(p, QStringLiteral("*--GsiTileUrl--*"), JsStringBody(urls.tileUrlTemplate()));
    ReplaceFirst(p, QStringLiteral("*--GsiElevationUrl--*"), JsStringBody(urls.elevationUrl()));
    page.text = p;
    return page;
}
