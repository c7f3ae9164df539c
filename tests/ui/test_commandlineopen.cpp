// `kartolin FILE…`: a photo folder and a track file named on the command line are opened once the window
// is up, as if chosen in the window (the folder with its single track file picked up, a track of another
// format under its own name); what cannot be opened is named in one warning. The program itself hands its
// arguments to the window.

#include "test_mainwindow_support.h"

#include "../GeoFixtures.h"

#include "base/UserPrompt.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace geofixtures;

namespace {

// The window of one run, given the command line's paths before it is shown.
struct CommandLineRun
{
    std::unique_ptr<TKartolinDB> db;
    std::unique_ptr<TMainForm> window;

    CommandLineRun(const TestProgramFolder &folder, const QStringList &paths)
    {
        KartolinSession::current() = KartolinSession{};
        db = folder.startDatabase();
        window = std::make_unique<TMainForm>();
        window->ensureConfigForm();
        window->setCommandLinePaths(paths);
        QSignalSpy opened(window.get(), &TMainForm::reopenDone);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("the main window did not come up");
        if (opened.isEmpty() && !opened.wait(60000))
            qFatal("the command line's paths were not opened");
    }
    ~CommandLineRun() { window->close(); }

    int rows(const char *table) const
    {
        return db->scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt();
    }
    QString label(const char *name) const { return window->findChild<QLabel *>(QString::fromLatin1(name))->text(); }
};

} // namespace

class TestCommandLineOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathsOpenAsIfChosen_data()
    {
        QTest::addColumn<QStringList>("paths"); // relative to the test folder; "-" is the folder itself
        QTest::addColumn<QString>("photoLabel");
        QTest::addColumn<QString>("trackLabel");
        QTest::addColumn<int>("photos");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("warning");
        QTest::newRow("a folder with its only track file") << QStringList{"photos"} << "photos" << "photos/walk.gpx" << 2 << 3 << "";
        QTest::newRow("a track file of another format and a folder, in any order")
            << QStringList{"other/walk.fit", "photos"} << "photos" << "other/walk.fit" << 2 << 4 << "";
        QTest::newRow("a track file alone") << QStringList{"other/walk.fit"} << "" << "other/walk.fit" << 0 << 4 << "";
        QTest::newRow("what cannot be opened is named")
            << QStringList{"photos/walk.gpx", "missing.gpx", "photos/a.jpg", "other/walk.fit"} << ""
            << "photos/walk.gpx" << 0 << 3 << "開けませんでした:\r\nmissing.gpx\r\nphotos/a.jpg\r\nother/walk.fit";
    }
    void pathsOpenAsIfChosen()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, photoLabel);
        QFETCH(QString, trackLabel);
        QFETCH(int, photos);
        QFETCH(int, points);
        QFETCH(QString, warning);

        TestProgramFolder folder;
        const QString base = folder.file(QStringLiteral("work"));
        QVERIFY(MakePhotos(base + QStringLiteral("/photos"),
                           {{QStringLiteral("a.jpg"), QStringLiteral("2018:07:11 10:00:30"), {}, {}, {}, {}},
                            {QStringLiteral("b.jpg"), QStringLiteral("2018:07:11 10:01:30"), {}, {}, {}, {}}}));
        MakeGpx(base + QStringLiteral("/photos/walk.gpx"), 3);
        MakeGpx(base + QStringLiteral("/other/walk4.gpx"), 4);
        QCOMPARE(QProcess::execute(QStringLiteral("gpsbabel"), {"-t", "-i", "gpx", "-f", base + "/other/walk4.gpx", "-o",
                                                                "garmin_fit", "-F", base + "/other/walk.fit"}),
                 0);

        // Relative paths are read from the current folder, as a shell passes them.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(base));
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        {
            CommandLineRun run(folder, paths);
            QDir::setCurrent(previous);
            const auto shown = [&](const QString &relative) { return relative.isEmpty() ? QString() : base + QLatin1Char('/') + relative; };
            QCOMPARE(run.label("PhotoFolderLabel"), shown(photoLabel));
            QCOMPARE(run.label("GpxFileNameLabel"), shown(trackLabel));
            QCOMPARE(run.rows("Exif"), photos);
            QCOMPARE(run.rows("Gpx"), points);
            QCOMPARE(KartolinSession::current().gpxFileName, shown(trackLabel));
            QCOMPARE(prompt.texts(), warning.isEmpty() ? QStringList{} : QStringList{warning});
        }
        QDir::setCurrent(previous);
    }

    void programHandsItsArgumentsToTheWindow()
    {
        // The program built for automated runs records its questions instead of showing them.
        QTemporaryDir program;
        const QString built = qEnvironmentVariable("KARTOLIN_PROGRAM_DIR");
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/kartolin_scripted"),
                            program.filePath(QStringLiteral("kartolin"))));
        for (const char *sub : {"DataBase", "Html", "Help"})
            QVERIFY(CopyFolder(built + QLatin1Char('/') + QLatin1String(sub), program.filePath(QLatin1String(sub))));
        const QString gpx = program.filePath(QStringLiteral("walk.gpx"));
        MakeGpx(gpx, 3);
        const QString record = program.filePath(QStringLiteral("prompts.jsonl"));

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KARTOLIN_PROMPT_RECORD"), record);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(program.path());
        process.start(program.filePath(QStringLiteral("kartolin")), {gpx, QStringLiteral("missing.fit")});
        QVERIFY(process.waitForStarted());
        // The window stays open: the program is ended whatever the outcome.
        const auto stop = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished();
        });
        const auto recorded = [&record] {
            QFile f(record);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(recorded().contains(QStringLiteral("開けませんでした")), 120000);
        const QStringList lines = recorded().trimmed().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(lines.first().toUtf8()).object().value(QStringLiteral("text")).toString(),
                 QStringLiteral("開けませんでした:\r\nmissing.fit"));
    }
};

QTEST_MAIN(TestCommandLineOpen)
#include "test_commandlineopen.moc"
