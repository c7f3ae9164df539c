#pragma once
// What `analyze` and `write` share: the matching options of the command line, the photo folder and track
// loaded as the window loads them, and the plan (one row per photo with its class and planned position)
// printed as CSV.

#include "base/Session.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class TKartolinDB;
struct PhotoImportResult;

// Reads one of --correction [+|-]D:HH:MM:SS, --width SECONDS, --tolerance SECONDS (0..3600) into `merge`;
// false when the value does not read.
bool ReadMergeOption(const QString &name, const QString &value, MergeOptions &merge);
bool IsMergeOption(const QString &name);
// The options text of the usage lines.
inline const QString MergeOptionsUsage =
    QStringLiteral("[--correction [+|-]D:HH:MM:SS] [--width SECONDS] [--tolerance SECONDS]");

// The inputs of `analyze` and `write`: the photo folder, the track and the matching options.
struct PlanInputs
{
    QString photos;
    QString gpx;
    MergeOptions merge;
};
// Reads the command's words: --photos DIR and --gpx FILE (both required) and the matching options. `flag`
// is asked first about every word, and takes the flags of one command only (true when it took the word).
// On a fault the reason is on standard error and the result is false.
bool ReadPlanArguments(const QStringList &args, PlanInputs &inputs, const std::function<bool(const QString &)> &flag);

// Imports the photo folder into the data module and the session, as the window does; false (with the
// program's message on standard error) when it fails. `imported`, when given, receives the import's result.
bool ImportPhotoFolderForCli(TKartolinDB &db, const QString &folder, PhotoImportResult *imported = nullptr);

// Imports the photo folder and loads the track into the data module and the session, as the window does;
// false (with the program's message on standard error) when either fails.
bool LoadPhotosAndTrack(TKartolinDB &db, const QString &photos, const QString &gpx);

// One photo of the analysis (InquiryQ order): its CSV fields as `analyze` prints them.
struct PlanRow
{
    QStringList csvFields;
};

// The plan of the analysis now in Inquiry.
QList<PlanRow> CollectPlan(const TKartolinDB &db);
// The plan's CSV (column names first) on standard output.
void PrintPlan(const QList<PlanRow> &plan);
