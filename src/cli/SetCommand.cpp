// kartolin-cli set --photo FILE --lat LAT --lon LON [--ele M] [--yes]
// The viewer's "write the clicked position" from a script: asks the viewer's question (or takes --yes),
// writes the explicit position through WriteKartolin (GPS time = the photo's capture time), reads the photo
// again and prints what it holds. Exit 0 only when it holds the given position.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/SinglePhoto.h"
#include "cli/TerminalPrompt.h"

#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "geotag/WriteBack.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>

namespace {

// The texts keep the words as typed, for the question and for the checks on whether an option was
// given. The doubles hold the parsed values; ele stays 0 without --ele.
struct SetOptions
{
    QString photo;
    QString latText, lonText, eleText;
    double lat = 0, lon = 0, ele = 0;
    bool yes = false;
};

// A decimal number ("." as separator, no exponent words like "inf"), finite and within ±limit.
bool readNumber(const QString &text, double limit, double &value)
{
    // The C locale reads the text the same way whatever the system locale. A value past the limit
    // is refused, e.g. 91 for a latitude with limit 90.
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v) || std::abs(v) > limit)
        return false;
    value = v;
    return true;
}

// --yes is the only flag without a value; every other option takes one. --photo, --lat and --lon
// are required. On a fault the reason is printed and the caller adds the usage.
std::optional<SetOptions> parseArguments(const QStringList &args)
{
    SetOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &name = args.at(i);
        if (name == QLatin1String("--yes")) {
            o.yes = true;
            continue;
        }
        // The pointer picks the text field that receives the value, so one TakeOptionValue call
        // serves all four options.
        QString *target = name == QLatin1String("--photo") ? &o.photo
                          : name == QLatin1String("--lat") ? &o.latText
                          : name == QLatin1String("--lon") ? &o.lonText
                          : name == QLatin1String("--ele") ? &o.eleText
                                                           : nullptr;
        if (!target) {
            PrintErrorLine(QStringLiteral("unknown argument: %1").arg(name));
            return std::nullopt;
        }
        if (!TakeOptionValue(args, i, *target))
            return std::nullopt;
    }
    // This check runs on the texts, so "--lat 0" passes here; a zero latitude is refused later in
    // RunSetCommand, after the photo is loaded.
    if (o.photo.isEmpty() || o.latText.isEmpty() || o.lonText.isEmpty()) {
        PrintErrorLine(QStringLiteral("--photo, --lat and --lon are required"));
        return std::nullopt;
    }
    // Each entry binds an option's text and its destination double by reference, so one loop
    // parses all three with their own limits. o outlives this local table.
    const struct
    {
        const char *name;
        const QString &text;
        double limit;
        double &value;
    } numbers[] = {{"--lat", o.latText, 90, o.lat}, {"--lon", o.lonText, 180, o.lon}, {"--ele", o.eleText, 1e5, o.ele}};
    for (const auto &n : numbers) {
        // Only --ele can reach this point empty, since the other two were required above; ele then
        // keeps its default of 0.
        if (n.text.isEmpty())
            continue;
        if (!readNumber(n.text, n.limit, n.value)) {
            PrintErrorLine(QStringLiteral("invalid value for %1: %2").arg(QLatin1String(n.name), n.text));
            return std::nullopt;
        }
    }
    return o;
}

// The viewer's question before it writes a clicked position; without an elevation it registers 0 m.
QString positionQuestion(const SetOptions &o)
{
    // The question shows the numbers as they were typed, not the parsed values, with \r\n line
    // breaks.
    const QString position = QStringLiteral("  緯度:") + o.latText + QStringLiteral("\r\n  経度:") + o.lonText
                             + QStringLiteral("\r\n  標高:") + (o.eleText.isEmpty() ? QStringLiteral("0") : o.eleText)
                             + QStringLiteral("\r\nに更新してよろしいですか");
    // Without --ele the question first warns that 0 m will be registered, which matches the
    // default of o.ele.
    if (o.eleText.isEmpty())
        return QStringLiteral("××標高が確認できません\r\n  標高を0 m で登録します。\r\n\r\n") + position;
    return QStringLiteral("この写真のGPS情報を\r\n") + position;
}

} // namespace

// This text describes the options parseArguments reads, so the two must change together.
QString SetUsage()
{
    return QStringLiteral(
        "usage: kartolin-cli set --photo FILE --lat LAT --lon LON [--ele M] [--yes]\n"
        "  Writes an explicit position into one photo with ExifTool, as the viewer writes a point clicked on\n"
        "  its map (GPS time = the photo's capture time, ExifTool keeps NAME_original), and prints\n"
        "  FileName,Result,GPSLatitude,GPSLongitude,GPSAltitude as read back (Result: written or not written).\n"
        "  --lat, --lon  signed decimal degrees (south and west negative); a latitude of 0 is not written\n"
        "  --ele         metres, negative below sea level (default 0)\n"
        "  --yes         write without asking; otherwise the question is asked on the terminal, and when\n"
        "                standard input is not a terminal nothing is written (exit 1)\n");
}

// The photo is loaded before the zero-latitude and capture-time checks, and nothing is written
// until the prompt returns Yes. Exit 2 for argument faults, 1 for any refusal or failure, 0 only
// when the read-back holds the position.
int RunSetCommand(const QStringList &args)
{
    const std::optional<SetOptions> options = parseArguments(args);
    if (!options) {
        PrintError(SetUsage());
        return 2;
    }
    TerminalPrompt prompt(options->yes);
    ScopedPrompt scoped(&prompt);
    QuietChildPrograms quiet;
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;
    const std::optional<qint64> id = LoadSinglePhoto(db, options->photo);
    if (!id)
        return 1;
    const QString fileName = QFileInfo(options->photo).fileName();

    // The test is an exact comparison, so 0, 0.0 and -0 are all refused, while 0.000001 passes.
    if (options->lat == 0) {
        PrintErrorLine(QStringLiteral("緯度が0のため書き込みません"));
        return 1;
    }
    // The GPS time comes from DateTimeOriginal in the form "yyyy-MM-dd HH:mm:ss". A missing value,
    // or one in another form, gives an invalid QDateTime and stops here.
    const QDateTime taken = QDateTime::fromString(
        db.scalar(QStringLiteral("select DateTimeOriginal from Exif where ID = ?"), {*id}).toString(),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!taken.isValid()) {
        PrintErrorLine(QStringLiteral("撮影日時がないため、GPS日時を決められません：") + fileName);
        return 1;
    }
    // Yes together with Abort makes this a question for TerminalPrompt, so Abort is the answer
    // when the user declines or there is no terminal.
    const PromptButtons buttons{PromptButton::Yes, PromptButton::Abort};
    if (Prompt().ask(PromptKind::Confirmation, positionQuestion(*options), buttons) != PromptButton::Yes) {
        PrintErrorLine(QStringLiteral("書き込みを中止しました。写真は変更していません"));
        return 1;
    }

    // The arguments go in the order ele, lon, lat.
    const PositionWriteResult result = WriteKartolin(db, *id, taken, options->ele, options->lon, options->lat);
    // A failed outcome may carry no error text, and then exit 1 comes without a message here.
    if (result.outcome != PositionWrite::Written) {
        if (!result.error.isEmpty())
            PrintErrorLine(result.error);
        return 1;
    }
    const std::optional<StoredPosition> now = RereadPosition(db, *id);
    if (!now)
        return 1;
    // The planned altitude is options->ele, which is 0 without --ele. Because HoldsPosition lets 0
    // match a missing altitude, a photo read back with no GPSAltitude still counts as written.
    const bool written = HoldsPosition(*now, {options->lat, options->lon, options->ele});
    PrintSinglePhotoResult(fileName, written ? QStringLiteral("written") : QStringLiteral("not written"), *now);
    if (!written) {
        PrintErrorLine(QStringLiteral("位置を書き込めなかった写真：") + fileName);
        return 1;
    }
    return 0;
}
