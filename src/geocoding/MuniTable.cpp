/*
 * Rebuilds the municipality table Muni from the text of muni.js. The script is parsed first, and a
 * parse error leaves both databases untouched. The in-memory Muni is then emptied and refilled row
 * by row. The database file is attached, and its Muni is replaced inside a write transaction.
 * Progress runs on a fixed 0..4000 scale, and the result's flags record how far the rebuild came.
 * ActionMakeMuniTable downloads the script and hands it to the rebuild.
 */
#include "geocoding/MuniTable.h"

#include "db/KartolinDB.h"

#include <algorithm>

namespace {

// Progress is capped here. Example: two steps of 50, then one step for the row count of 1900 rows,
// then one per inserted row, gives 100 + 1900 + 1900 = 3900. With more rows the position stops at
// 4000.
constexpr int ProgressMaximum = 4000;

} // namespace

MuniRebuild RebuildMuniTable(TKartolinDB &db, const QByteArray &script, const QString &databaseFile,
                             const MuniProgress &progress)
{
    MuniRebuild result;
    // Set because the script is already in hand; only ActionMakeMuniTable's download failure
    // returns with this flag false.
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
    // A malformed line returns the parse error with no message, and nothing in either database has
    // been changed.
    if (!parse.ok()) {
        result.error = parse.error;
        return result;
    }
    advance(int(parse.rows.size()));

    DbChangeScope change(db, DbTable::Muni);
    // Removing the Muni row from sqlite_sequence resets SQLite's AUTOINCREMENT counter, so the new
    // rows get IDs again from the start, in script order.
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
    // Set before the file step, so memoryRebuilt without fileRebuilt means only the file step
    // failed.
    result.memoryRebuilt = true;

    QString error;
    // The database file is attached under the alias DisckDB, which the copy below addresses.
    if (!db.exec(QStringLiteral("Attach ? as DisckDB;"), {databaseFile}, &error)) {
        result.message = MuniFailedMessage;
        result.error = error;
        return result;
    }
    // Empties the file's table and fills it from the in-memory rows in ID order, all in one write
    // transaction; the message depends on whether it succeeded.
    const bool copied = db.writeTransaction([&] {
        return db.exec(QStringLiteral("Delete From DisckDB.Muni;"))
               && db.exec(QStringLiteral("Delete from Main.sqlite_sequence    where name= ?;"), {QStringLiteral("Muni")})
               && db.exec(QStringLiteral("Delete from DisckDB.sqlite_sequence where name= ?;"), {QStringLiteral("Muni")})
               && db.exec(QStringLiteral("Insert Into DisckDB.Muni (MuniCD, PrefectureCD, CityCD, Prefecture, City) "
                                         "Select MuniCD, PrefectureCD, CityCD, Prefecture, City From Main.Muni Order By ID"));
    });
    result.fileRebuilt = copied;
    result.message = copied ? MuniRebuiltMessage : MuniFailedMessage;
    // The file is detached whatever the copy's outcome, and the detach's result is not checked.
    db.exec(QStringLiteral("Detach DisckDB"));
    return result;
}

MuniRebuild ActionMakeMuniTable(TKartolinDB &db, const WebServiceSettings &settings,
                                const QString &databaseFile, const MuniProgress &progress)
{
    HttpClient http(settings.timeLimitSeconds);
    const HttpAnswer answer = http.get(ServiceUrl(settings.gsiMapHost, QStringLiteral("/js/muni.js"), QString()));
    // A failed download returns only the HTTP error, with downloaded false and no message.
    if (!answer.ok) {
        MuniRebuild result;
        result.error = answer.error;
        return result;
    }
    return RebuildMuniTable(db, answer.body, databaseFile, progress);
}
