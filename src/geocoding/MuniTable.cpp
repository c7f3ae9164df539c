#include "geocoding/MuniTable.h"

#include "db/KartolinDB.h"

#include <algorithm>

namespace {

const QString Header = QStringLiteral("GSI.MUNI_ARRAY = {};");
constexpr int ProgressMaximum = 4000;

// The line split strictly at commas; a field that begins with a double quote is unquoted.
QStringList splitFields(const QString &line)
{
    QStringList fields = line.split(QLatin1Char(','));
    for (QString &f : fields) {
        if (f.size() >= 2 && f.startsWith(QLatin1Char('"')) && f.endsWith(QLatin1Char('"'))) {
            f = f.mid(1, f.size() - 2);
            f.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        }
    }
    return fields;
}

} // namespace

MuniRow MuniRowFromFields(const QStringList &fields)
{
    MuniRow row;
    row.muniCd = (QStringLiteral("00") + fields.value(2).trimmed()).right(5);
    row.prefectureCd = row.muniCd.left(2);
    row.cityCd = row.muniCd.right(3);
    row.prefecture = fields.value(1);
    QString city = fields.value(3);
    const qsizetype blank = city.indexOf(QChar(0x3000));
    if (blank >= 0)
        city.remove(blank, 1);
    const qsizetype end = city.indexOf(QStringLiteral("';"));
    if (end >= 0)
        city.remove(end, 2);
    row.city = city;
    return row;
}

MuniParse ParseMuniJs(const QByteArray &script)
{
    MuniParse parse;
    QString text = QString::fromUtf8(script);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype i = 0;
    while (i < lines.size() && !lines.at(i).contains(Header))
        ++i;
    for (++i; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = splitFields(line);
        if (fields.size() < 4) {
            parse.rows.clear();
            parse.error = QStringLiteral("muni.js の %1 行目を読めません: %2").arg(i + 1).arg(line.left(200));
            return parse;
        }
        parse.rows.append(MuniRowFromFields(fields));
    }
    return parse;
}

MuniRebuild RebuildMuniTable(TKartolinDB &db, const QByteArray &script, const QString &databaseFile,
                             const MuniProgress &progress)
{
    MuniRebuild result;
    result.downloaded = true;
    int position = 0;
    const auto advance = [&](int by) {
        position = std::min(ProgressMaximum, position + by);
        if (progress.position)
            progress.position(position);
    };
    if (progress.start)
        progress.start(ProgressMaximum);
    advance(50);
    advance(50);

    const MuniParse parse = ParseMuniJs(script);
    if (!parse.ok()) {
        result.error = parse.error;
        return result;
    }
    advance(int(parse.rows.size()));

    DbChangeScope change(db, DbTable::Muni);
    const bool emptied = db.transaction([&] {
        return db.exec(QStringLiteral("Delete From Muni;"))
               && db.exec(QStringLiteral("Delete from Main.sqlite_sequence    where name= ?;"), {QStringLiteral("Muni")});
    });
    if (!emptied) {
        result.message = MuniFailedMessage;
        return result;
    }
    for (const MuniRow &row : parse.rows) {
        QString error;
        if (!db.exec(QStringLiteral("Insert Into Muni (MuniCd, PrefectureCD, CityCD, Prefecture, City) Values (?,?,?,?,?)"),
                     {row.muniCd, row.prefectureCd, row.cityCd, row.prefecture, row.city}, &error)) {
            result.error = error;
            return result;
        }
        ++result.rows;
        advance(1);
    }
    result.memoryRebuilt = true;

    QString error;
    if (!db.exec(QStringLiteral("Attach ? as DisckDB;"), {databaseFile}, &error)) {
        result.message = MuniFailedMessage;
        result.error = error;
        return result;
    }
    const bool copied = db.transaction([&] {
        return db.exec(QStringLiteral("Delete From DisckDB.Muni;"))
               && db.exec(QStringLiteral("Delete from Main.sqlite_sequence    where name= ?;"), {QStringLiteral("Muni")})
               && db.exec(QStringLiteral("Delete from DisckDB.sqlite_sequence where name= ?;"), {QStringLiteral("Muni")})
               && db.exec(QStringLiteral("Insert Into DisckDB.Muni (MuniCD, PrefectureCD, CityCD, Prefecture, City) "
                                         "Select MuniCD, PrefectureCD, CityCD, Prefecture, City From Main.Muni Order By ID"));
    });
    result.fileRebuilt = copied;
    result.message = copied ? MuniRebuiltMessage : MuniFailedMessage;
    db.exec(QStringLiteral("Detach DisckDB"));
    return result;
}

MuniRebuild ActionMakeMuniTable(TKartolinDB &db, const WebServiceSettings &settings,
                                const QString &databaseFile, const MuniProgress &progress)
{
    HttpClient http(settings.timeLimitSeconds);
    const HttpAnswer answer = http.get(ServiceUrl(settings.gsiMapHost, QStringLiteral("/js/muni.js"), QString()));
    if (!answer.ok) {
        MuniRebuild result;
        result.error = answer.error;
        return result;
    }
    return RebuildMuniTable(db, answer.body, databaseFile, progress);
}
