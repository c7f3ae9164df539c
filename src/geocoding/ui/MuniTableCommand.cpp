/*
 * Rebuilds the municipality table, showing the wait cursor and the processing overlay only once
 * the rebuild calls progress.start with its maximum. Afterwards it removes both again and reports
 * the result through the prompt: the message as information or error, then any separate error.
 */
#include "geocoding/ui/MuniTableCommand.h"

#include "base/Paths.h"
#include "base/ProcessRunner.h"
#include "base/UserPrompt.h"
#include "geocoding/MuniTable.h"

#include <QApplication>

void RunMakeMuniTableCommand(TKartolinDB &db)
{
    MuniProgress progress;
    bool shown = false;
    progress.start = [&](int maximum) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ShowProcessing(MuniRebuildingMessage);
        SetProcessingProgressMaximum(maximum);
        shown = true;
    };
    progress.position = [](int position) { SetProcessingProgressValue(position); };
    const MuniRebuild result = ActionMakeMuniTable(db, WebServiceSettings::load(), DatabaseFilePath(), progress);
    if (shown) {
        CloseProcessing();
        QApplication::restoreOverrideCursor();
    }
    if (!result.message.isEmpty())
        Prompt().inform(result.fileRebuilt ? PromptKind::Information : PromptKind::Error, result.message);
    // The error is not prompted when the table was rebuilt in memory but not in the file.
    if (!result.error.isEmpty() && !(result.memoryRebuilt && !result.fileRebuilt))
        Prompt().inform(PromptKind::Error, result.error);
}
