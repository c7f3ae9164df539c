// Every run owns its work files: the run work folder below the user work folder's Temp, the clean-up of
// folders that ended processes left behind, and several kartolin-cli runs at once on the same user work
// folder, each printing exactly what it prints alone.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include "base/Paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

#include <unistd.h>

using namespace geofixtures;

namespace {

// Exit code and both output streams of one command-line run. The defaulted == lets QCOMPARE
// compare whole runs, and toString below prints them when two runs differ.
struct CliRun
{
    // Stays -1 when finish gives up on a run that timed out or didn't end normally.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool operator==(const CliRun &) const = default;
};

// QCOMPARE finds this overload by argument-dependent lookup and uses it to print both CliRun
// values in a failure message.
char *toString(const CliRun &run)
{
    return QTest::toString(QByteArray("exit ") + QByteArray::number(run.exitCode) + "\nout:\n" + run.out
                           + "\nerr:\n" + run.err);
}

std::unique_ptr<QProcess> startCli(const QString &program, const QStringList &args)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KARTOLIN_PROGRAM_DIR")); // the copy takes its own folder
    p->setProcessEnvironment(env);
    // No wait here: the caller can start several processes before finishing any of them, which the
    // parallel test depends on.
    p->start(program, args);
    return p;
}

CliRun finish(QProcess &p)
{
    CliRun run;
    // Each run gets up to 180 s. A timeout or abnormal exit returns the default run with exit code
    // -1 and empty output, so it never matches a real result.
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// A track of `count` points a minute apart, from a start that differs per track.
QList<TrackPoint> track(int count, double lat0, int startHour)
{
    QList<TrackPoint> points;
    // The hour is padded to two digits, so startHour 1 gives "2018-07-11 01:00:00"; points then
    // follow one minute apart.
    const QDateTime start = Utc(QStringLiteral("2018-07-11 %1:00:00").arg(startHour, 2, 10, QLatin1Char('0')));
    for (int i = 0; i < count; ++i)
        points.append({start.addSecs(60 * i), lat0 + 0.0005 * i, 139.0 + 0.0007 * i, 100.0 + (i % 17) * 3.5});
    return points;
}

QStringList subfolders(const QString &folder)
{
    // Only directory names, sorted by name, so the result can be compared with a sorted expected
    // list. Links to directories count as directories here.
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// A process id that no process has: a child that has ended (and was reaped).
qint64 endedProcessId()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"), {});
    // 0 signals that the child didn't start; callers check that the id is positive.
    if (!p.waitForStarted())
        return 0;
    const qint64 pid = p.processId();
    // Waiting for the finish lets the child be reaped, so its id no longer belongs to a running
    // process, unless the system hands it out again.
    p.waitForFinished();
    return pid;
}

} // namespace

class TestRunWorkFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderBelowTempNamedAfterTheProcess()
    {
        TestProgramFolder program;
        const QString folder = RunWorkFolder();
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QFileInfo(folder).absolutePath(), UserWorkFolder() + QStringLiteral("/Temp"));
        // The name starts with this process id followed by a dash. A second call returns the same
        // path, and RunWorkFile simply appends a name to it.
        QVERIFY2(QFileInfo(folder).fileName().startsWith(QString::number(::getpid()) + QLatin1Char('-')),
                 qPrintable(folder));
        QCOMPARE(RunWorkFolder(), folder);
        QCOMPARE(RunWorkFile(QStringLiteral("a.sh")), folder + QStringLiteral("/a.sh"));

        // Made again when something removed it, removed with its files at the end of the run.
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(RunWorkFolder(), folder);
        QVERIFY(QFileInfo(folder).isDir());
        QFile f(RunWorkFile(QStringLiteral("x.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Removes the folder together with the file just written into it.
        RemoveRunWorkFolders();
        QVERIFY(!QFileInfo::exists(folder));
    }

    void staleFoldersOfEndedProcessesRemoved()
    {
        TestProgramFolder program;
        const QString temp = UserWorkFolder() + QStringLiteral("/Temp");
        QVERIFY(QDir().mkpath(temp));
        const qint64 ended = endedProcessId();
        QVERIFY(ended > 0);
        QProcess live;
        live.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(live.waitForStarted());

        // These names take the run-folder form: a process id, a dash, then further text that
        // differs per name.
        const QString endedFolder = QStringLiteral("%1-0badc0de").arg(ended);
        const QString liveFolder = QStringLiteral("%1-0000abcd").arg(live.processId());
        const QString initFolder = QStringLiteral("1-12345678"); // the first process of the system: kept
        // Same process id as this run but a different name, so it isn't this run's folder and is
        // expected to be removed.
        const QString earlierSelf = QStringLiteral("%1-ffffffff").arg(::getpid());
        for (const QString &name : {endedFolder, liveFolder, initFolder, earlierSelf, QStringLiteral("TempPhoto"),
                                    QStringLiteral("99999999999-00000000")}) {
            QVERIFY(QDir().mkpath(temp + QLatin1Char('/') + name + QStringLiteral("/deeper")));
            QFile f(temp + QLatin1Char('/') + name + QStringLiteral("/Kartolin.sh"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A link named like a run folder is never followed.
        QTemporaryDir outside;
        QFile keep(outside.filePath(QStringLiteral("keep.txt")));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        const QString linkName = QStringLiteral("%1-0badbeef").arg(ended);
        // A link to a folder outside Temp, named like the folder of the ended process.
        QVERIFY(QFile::link(outside.path(), temp + QLatin1Char('/') + linkName));

        const QString own = QFileInfo(RunWorkFolder()).fileName();
        // Expected once RunWorkFolder has returned: the ended process's folder and the
        // earlier-self folder are gone. The live, process-1 and own folders remain, as do the link
        // and the two names that aren't in run-folder form.
        QStringList expected{liveFolder, initFolder, own, linkName, QStringLiteral("99999999999-00000000"),
                             QStringLiteral("TempPhoto")};
        expected.sort();
        QCOMPARE(subfolders(temp), expected);
        QVERIFY(QFileInfo::exists(temp + QLatin1Char('/') + liveFolder + QStringLiteral("/Kartolin.sh")));
        QVERIFY(QFileInfo(temp + QLatin1Char('/') + linkName).isSymLink());
        // The link itself stays in place, and the file in the folder it points to is untouched.
        QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("keep.txt"))));

        live.kill();
        live.waitForFinished();
        // The live child is killed and reaped first, then this run's own folder is removed so the
        // test leaves nothing in Temp.
        RemoveRunWorkFolders();
    }

    // Initialising the user work folder takes everything of this user, but not the work folder of another
    // window that is still running.
    void initialisationSparesOtherLiveRuns()
    {
        TestProgramFolder program;
        const QString user = UserWorkFolder();
        const QString temp = user + QStringLiteral("/Temp");
        QProcess live;
        live.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(live.waitForStarted());
        const QString liveFolder = temp + QStringLiteral("/%1-0000abcd").arg(live.processId());
        const QString endedFolder = temp + QStringLiteral("/%1-0badc0de").arg(endedProcessId());
        const QString own = RunWorkFolder();
        for (const QString &file : {user + QStringLiteral("/Kartolin.ini"), user + QStringLiteral("/Lists/GpxFiles.txt"),
                                    liveFolder + QStringLiteral("/Kartolin.sh"), endedFolder + QStringLiteral("/Kartolin.sh"),
                                    own + QStringLiteral("/Kartolin.sh"), temp + QStringLiteral("/TempPhoto/a.jpg")}) {
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

        // Removes everything in the user folder except Temp, and within Temp everything except the
        // live process's folder. This run's own folder goes as well, since it is this user's.
        RemoveUserWorkFolder();
        QCOMPARE(QDir(user).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("Temp")});
        QCOMPARE(subfolders(temp), QStringList{QFileInfo(liveFolder).fileName()});
        QVERIFY(QFileInfo::exists(liveFolder + QStringLiteral("/Kartolin.sh")));

        // Alone, the folder goes whole.
        live.kill();
        live.waitForFinished();
        // With no other live run left, the user work folder itself is removed.
        RemoveUserWorkFolder();
        QVERIFY(!QFileInfo::exists(user));
        RemoveRunWorkFolders();
    }

    void parallelRunsGiveWhatEachGivesAlone()
    {
        TestProgramFolder program;
        const QString cli = InstallBuiltProgram(program.path(), QStringLiteral("kartolin-cli"));
        // An empty path means the built kartolin-cli could not be installed into the program
        // folder.
        QVERIFY(!cli.isEmpty());
        QTemporaryDir inputs;
        QList<QStringList> commands;
        for (int i = 0; i < 3; ++i) {
            const QString gpx = inputs.filePath(QStringLiteral("track%1.gpx").arg(i));
            // The three tracks have 200, 350 and 500 points, start at latitudes 35, 36 and 37, and
            // begin at hours 1, 2 and 3, so every input differs.
            QVERIFY(WriteGpx(gpx, track(200 + 150 * i, 35.0 + i, 1 + i)));
            commands.append({QStringLiteral("updown"), QStringLiteral("--gpx"), gpx});

            const QString photos = inputs.filePath(QStringLiteral("photos%1").arg(i));
            QList<Photo> list;
            // Folder i gets i+2 photos at hour 10+i, seven minutes apart. For i=1 that gives
            // 11:00:30, 11:07:30 and 11:14:30.
            for (int k = 0; k <= i + 1; ++k)
                list.append({QStringLiteral("folder%1_photo%2.jpg").arg(i).arg(k),
                             QStringLiteral("2018:07:11 %1:%2:30").arg(10 + i, 2, 10, QLatin1Char('0')).arg(k * 7, 2, 10, QLatin1Char('0')),
                             {}, {}, {}, {}});
            QVERIFY(MakePhotos(photos, list));
            // Two commands per input, six in all, each reading only its own files.
            commands.append({QStringLiteral("analyze"), QStringLiteral("--photos"), photos, QStringLiteral("--gpx"), gpx});
        }

        QList<CliRun> alone;
        // The baseline: each command runs alone, one after another, and must succeed.
        for (const QStringList &args : commands) {
            auto p = startCli(cli, args);
            alone.append(finish(*p));
            QCOMPARE(alone.last().exitCode, 0);
        }
        // Every command twice, all at once, on the same user work folder.
        std::vector<std::unique_ptr<QProcess>> running;
        // Twelve processes start together, in the order of commands repeated twice.
        for (int round = 0; round < 2; ++round)
            for (const QStringList &args : commands)
                running.push_back(startCli(cli, args));
        // Because running repeats the order of commands, process i must print exactly what command
        // i % 6 printed alone, on both streams and with the same exit code.
        for (size_t i = 0; i < running.size(); ++i)
            QCOMPARE(finish(*running[i]), alone.at(qsizetype(i % commands.size())));

        // Each run removed its work folder when it ended.
        QCOMPARE(subfolders(UserWorkFolder() + QStringLiteral("/Temp")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestRunWorkFolder)
#include "test_runworkfolder.moc"
