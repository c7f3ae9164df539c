#pragma once
// Upkeep of the in-memory working database: compaction and deletion of the web-service cache.
// Nothing here touches the database file: a deleted cache is back after the next start.
// Emptying the working tables Exif, Gpx and Inquiry is TKartolinDB::emptyWorkingTables().

#include <QString>

class TKartolinDB;

// "DBの最適化": runs "Vacuum" on the working database. On failure the warning "最適化に失敗しました．"
// is shown and the command still ends normally; the return value tells whether it succeeded.
bool ActionCompactDBJRO(TKartolinDB &db);

enum class CacheDeletion {
    Declined, // the user chose Abort or closed the question
    Deleted,  // every RevGeoMetriHistory row is gone from memory
    Failed,   // the delete statement failed; `error` says why, the rows are unchanged
};

struct CacheDeletionResult
{
    CacheDeletion outcome = CacheDeletion::Declined;
    QString error;
};

// "地名、標高検索履歴の削除": asks (confirmation, buttons Abort and Ignore; only Ignore goes on), deletes
// all elevation and address answers of the cache and reports completion.
CacheDeletionResult ActionDeleteKensakuRireki(TKartolinDB &db);
