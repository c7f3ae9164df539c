#pragma once
// The commands of kartolin-cli. Each receives the words that follow its name on the command line
// ("kartolin-cli analyze --photos DIR ..." passes {"--photos", "DIR", ...}) and returns the exit code:
// 0 success, 1 when the work failed (the program's message is on standard error), 2 for a usage error.
// Each also gives its usage text (the first line "usage: kartolin-cli VERB ...", then its options), which
// `kartolin-cli VERB --help` prints; main.cpp lists every verb in one table.

#include <QString>
#include <QStringList>

int RunAnalyzeCommand(const QStringList &args);
QString AnalyzeUsage();
int RunUpDownCommand(const QStringList &args);
QString UpDownUsage();
int RunWriteCommand(const QStringList &args);
QString WriteUsage();
int RunRemoveCommand(const QStringList &args);
QString RemoveUsage();
int RunSetCommand(const QStringList &args);
QString SetUsage();
int RunMapCommand(const QStringList &args);
int RunTrimCommand(const QStringList &args);
int RunExportCommand(const QStringList &args);
int RunJoinCommand(const QStringList &args);
int RunElevationCommand(const QStringList &args);
int RunPlaceCommand(const QStringList &args);
int RunMuniCommand(const QStringList &args);
int RunTrackCommand(const QStringList &args);
QString TrackUsage();
