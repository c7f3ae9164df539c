#pragma once
// The commands of kartolin-cli. Each receives the words that follow its name on the command line
// ("kartolin-cli analyze --photos DIR ..." passes {"--photos", "DIR", ...}) and returns the exit code:
// 0 success, 1 when the import or load failed (the program's message is on standard error),
// 2 for a usage error.

#include <QStringList>

int RunAnalyzeCommand(const QStringList &args);
int RunUpDownCommand(const QStringList &args);
int RunMapCommand(const QStringList &args);
int RunTrimCommand(const QStringList &args);
int RunExportCommand(const QStringList &args);
int RunJoinCommand(const QStringList &args);
int RunElevationCommand(const QStringList &args);
int RunPlaceCommand(const QStringList &args);
