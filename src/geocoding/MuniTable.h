#pragma once
// The municipality table Muni, rebuilt from the municipality list that the GSI publishes for its web map
// ("/js/muni.js"): first in the in-memory database, then in the database file.

#include "base/WebServices.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class TKartolinDB;

inline const QString MuniRebuildingMessage = QStringLiteral("地名テーブルの再作成.....");
inline const QString MuniRebuiltMessage = QStringLiteral("地名テーブルを再作成しました");
inline const QString MuniFailedMessage = QStringLiteral("地名テーブルの作成に失敗しました");

struct MuniRow
{
    QString muniCd;       // the code with leading zeros, five characters
    QString prefectureCd; // its first two characters
    QString cityCd;       // its last three characters
    QString prefecture;
    QString city;         // the first full-width blank between city and ward removed
};

struct MuniParse
{
    QList<MuniRow> rows;
    QString error; // a malformed line: nothing is to be changed
    bool ok() const { return error.isEmpty(); }
};

// Reads the script text: every line after the one holding "GSI.MUNI_ARRAY = {};" is one municipality.
// Blank lines are skipped; a line with fewer than four comma-separated fields is an error.
MuniParse ParseMuniJs(const QByteArray &script);

// One municipality from the four fields of its line (field 0 is not used).
MuniRow MuniRowFromFields(const QStringList &fields);

struct MuniRebuild
{
    bool downloaded = false;
    bool memoryRebuilt = false;
    bool fileRebuilt = false;
    int rows = 0;
    QString error;         // why the command ended early (download, malformed line, failed insert)
    QString message;       // the message shown to the user at the end (rebuilt / failed); empty if none
};

// What the rebuild shows while it runs.
struct MuniProgress
{
    std::function<void(int maximum)> start;
    std::function<void(int position)> position;
};

// Rebuilds the in-memory table from already downloaded script text, then the file's table.
MuniRebuild RebuildMuniTable(TKartolinDB &db, const QByteArray &script, const QString &databaseFile,
                             const MuniProgress &progress = {});

// ActionMakeMuniTable's work: downloads "/js/muni.js" from the GSI web map host and rebuilds.
MuniRebuild ActionMakeMuniTable(TKartolinDB &db, const WebServiceSettings &settings,
                                const QString &databaseFile, const MuniProgress &progress = {});
