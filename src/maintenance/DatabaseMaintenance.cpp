/*
 * Runs two maintenance commands on the TKartolinDB working database and reports to the user
 * through Prompt(). One is compaction by "Vacuum". The other deletes every RevGeoMetriHistory row
 * after the user confirms.
 */
#include "maintenance/DatabaseMaintenance.h"

#include "base/UserPrompt.h"
#include "db/KartolinDB.h"

namespace {

const QString CompactionFailedText = QStringLiteral("最適化に失敗しました．");

const QString CacheDeletionQuestion =
    QStringLiteral("地名、標高のインターネット検索サービス履歴のキャッシュを全削除します。\r\n"
                   "これによって、サーバーへの負荷が大きなり、検索スピードも遅くなります。\r\n"
                   "よほどの事情がない限り、実行しないことを強くお勧めします。");
const QString CacheDeletedText = QStringLiteral("インターネット検索サービス履歴削除  完了");

} // namespace

bool ActionCompactDBJRO(TKartolinDB &db)
{
    if (db.exec(QStringLiteral("Vacuum")))
        return true;
    Prompt().inform(PromptKind::Warning, CompactionFailedText);
    return false;
}

CacheDeletionResult ActionDeleteKensakuRireki(TKartolinDB &db)
{
    CacheDeletionResult result;
    // Only the Ignore button goes on; any other answer returns the default result, Declined.
    if (Prompt().ask(PromptKind::Confirmation, CacheDeletionQuestion, {PromptButton::Abort, PromptButton::Ignore})
        != PromptButton::Ignore)
        return result;

    bool deleted = false;
    {
        // The braces limit the change scope, so it ends before the outcome is checked and the
        // completion message is shown.
        DbChangeScope change(db, DbTable::RevGeoMetriHistory);
        // On failure the statement's error text is left in result.error for the caller.
        deleted = db.exec(QStringLiteral("DELETE FROM RevGeoMetriHistory"), {}, &result.error);
    }
    if (!deleted) {
        result.outcome = CacheDeletion::Failed;
        return result;
    }
    result.outcome = CacheDeletion::Deleted;
    Prompt().inform(PromptKind::Information, CacheDeletedText);
    return result;
}
