/*
 * Builds the throw-away setting the tests run in. The fixture folder and the built program folder
 * come from environment variables. TestProgramFolder copies the build's DataBase, Html and Help
 * folders into a temporary directory and makes that the program folder, with a fixed user
 * identity, until it is destroyed; startDatabase opens the copied database file.
 * InstallBuiltProgram copies built programs into such a folder. RunProgram runs them inside a
 * local event loop so servers in the test process keep answering, and RunProgramWithFileSizeLimit
 * wraps the same run in a shell that first sets a file-size limit.
 */
#include "TestSupport.h"

#include "base/Paths.h"
#include "db/KartolinDB.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtTest>

QString TestDataPath(const QString &relative)
{
    // An unset variable gives an empty base. An empty `relative` returns the base itself, with no
    // trailing slash.
    const QString base = qEnvironmentVariable("KARTOLIN_TEST_DATA");
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

bool CopyFolder(const QString &from, const QString &to)
{
    // The destination is created even when the source is empty or absent. mkpath also succeeds
    // when the folder already exists.
    if (!QDir().mkpath(to))
        return false;
    // Hidden is needed so dot-files are copied too. Folders are listed as well as files, so empty
    // subfolders are recreated.
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        // Maps the source path under `to`, e.g. from/a/b.txt becomes to/a/b.txt.
        const QString dst = to + QLatin1Char('/') + QDir(from).relativeFilePath(src);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(dst))
                return false;
        } else {
            // Makes the parent folder in case the iterator yields a file before its folder. The
            // result is ignored because a failure shows up in the copy below.
            QDir().mkpath(QFileInfo(dst).absolutePath());
            // QFile::copy refuses to overwrite an existing file, so any earlier copy is removed
            // first.
            QFile::remove(dst);
            if (!QFile::copy(src, dst))
                return false;
        }
    }
    return true;
}

QString BuiltProgramFolder() { return qEnvironmentVariable("KARTOLIN_PROGRAM_DIR"); }

QString InstallBuiltProgram(const QString &programFolder, const QString &name)
{
    // kartolin-cli hands its online verbs over to kartolin-cli-online of its own folder: the two go together.
    QStringList names{name};
    if (name == QLatin1String("kartolin-cli"))
        names.append(QStringLiteral("kartolin-cli-online"));
    for (const QString &each : names) {
        const QString target = programFolder + QLatin1Char('/') + each;
        QFile::remove(target);
        // A failure returns empty at once, and any companion already copied stays in place.
        if (!QFile::copy(BuiltProgramFolder() + QLatin1Char('/') + each, target))
            return {};
    }
    // The path of the named program is returned, never that of its companion.
    return programFolder + QLatin1Char('/') + name;
}

ProgramRun RunProgram(const QString &program, const QStringList &args, const QMap<QString, QString> &environment,
                      const QString &workingDir, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        // A null text removes the variable; an empty but non-null text sets it to an empty value.
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    p.setProcessEnvironment(env);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    QEventLoop loop;
    // A normal finish, a start failure or the timer below each end the loop. The timer is tied to
    // the loop, so it cannot fire after the loop is gone.
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    p.start(program, args);
    p.closeWriteChannel();
    // A start that fails at once leaves the process NotRunning, and the loop is then skipped.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    ProgramRun run;
    // A process still running at this point means the timeout struck. Like a failed start or a
    // crash, it leaves exitCode at -1 and puts the reason in err.
    if (p.state() != QProcess::NotRunning || p.error() == QProcess::FailedToStart
        || p.exitStatus() != QProcess::NormalExit) {
        run.err = p.errorString();
        p.kill();
        // Waits for the killed process so QProcess is not destroyed while its child still runs.
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

ProgramRun RunProgramWithFileSizeLimit(const QString &program, const QStringList &args, qint64 bytes)
{
    // The shell sets both for itself and hands them on through exec: an ignored signal stays ignored.
    const QString script = QStringLiteral("trap '' XFSZ; ulimit -f %1 || exit 99; exec \"$0\" \"$@\"").arg(bytes / 512);
    // With sh -c, the argument after the script becomes $0 and the rest become $@, so the program
    // and its arguments reach the exec unchanged.
    return RunProgram(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, program} + args);
}

TestProgramFolder::TestProgramFolder()
{
    const QString built = BuiltProgramFolder();
    // Only the subfolders the build actually has are copied; a missing one is skipped silently.
    for (const char *sub : {"DataBase", "Html", "Help"}) {
        const QString name = QString::fromLatin1(sub);
        if (QFileInfo(built + QLatin1Char('/') + name).isDir())
            CopyFolder(built + QLatin1Char('/') + name, m_dir.filePath(name));
    }
    // The program folder is switched only after the copies exist.
    SetProgramFolder(m_dir.path());
    SetUserIdentity(QStringLiteral("testhost"), QStringLiteral("tester"));
}

TestProgramFolder::~TestProgramFolder()
{
    // Runs before the member m_dir is destroyed, so the global settings never point at a deleted
    // folder.
    SetProgramFolder({});
    SetUserIdentity({}, {});
}

std::unique_ptr<TKartolinDB> TestProgramFolder::startDatabase() const
{
    auto db = std::make_unique<TKartolinDB>();
    QString error;
    if (!db->startUp(file(QStringLiteral("DataBase/Kartolin.Sqlite")), &error))
        qFatal("database start-up failed: %s", qPrintable(error));
    return db;
}
