// kartolin-cli's verbs that reach web services (elevation, place, muni) run in kartolin-cli-online, a program of
// the same folder that carries the network libraries. kartolin-cli itself goes without them, so that its
// offline verbs, analyze first, start faster. These stand in for the online verbs: they replace the
// process by kartolin-cli-online with the very same command line, so its output and exit code are the
// verb's own.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

int runOnlineProgram()
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/kartolin-cli-online");
    const QByteArray path = QFile::encodeName(program);
    std::vector<char *> argv{const_cast<char *>(path.constData())};
    const CommandLineWords words = OriginalCommandLine();
    for (int i = 1; i < words.count; ++i)
        argv.push_back(words.words[i]);
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    execv(path.constData(), argv.data());
    PrintErrorLine(QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

} // namespace

int RunElevationCommand(const QStringList &) { return runOnlineProgram(); }
int RunPlaceCommand(const QStringList &) { return runOnlineProgram(); }
int RunMuniCommand(const QStringList &) { return runOnlineProgram(); }
