// Start-up and shut-down of the program: the first run in a fresh program folder, what one run leaves
// for the next (placement, matching widths), initialise-and-exit, and the orderly end when the database
// cannot be opened (the built program run as a child process).

#include "test_mainwindow_support.h"

#include "base/KartolinSettings.h"
#include "base/Paths.h"
#include "base/UserPrompt.h"
#include "mainwindow/Application.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace IniKeys;

class TestStartUp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstRunTakesDefaultsAndCloseWritesSettings()
    {
        TestProgramFolder folder;
        const QString users = folder.file(QStringLiteral("UsersFiles"));
        // A fresh program folder has no per-user area yet; the first run must create it.
        QVERIFY(!QFileInfo::exists(users));
        {
            KartolinRun run(folder);
            QVERIFY(run.window->windowTitle().startsWith(QStringLiteral("Kartolin  ")));
            QCOMPARE(run.child<QSpinBox>("CompletionIntervalSpinEdit")->value(), 60);
            QCOMPARE(run.child<QSpinBox>("TimeRangeSpinEdit")->value(), 30);
            auto *pages = run.child<QTabWidget>("PageControl1");
            QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("ExifGpxTabSheet"));
            QVERIFY(pages->isTabVisible(1));  // analysis page shown
            QVERIFY(!pages->isTabVisible(2)); // debug page hidden
            QVERIFY(run.window->AutoGpxFileRead);
            QVERIFY(run.config()->autoOpenPreviousData());
            QVERIFY(run.labelText("PhotoFolderLabel").isEmpty());
            QVERIFY(!run.action("ActionUpgrade")->isVisible());
            run.close();
        }
        // The per-user folder name joins host and user with an underscore, the same pair that
        // SetUserIdentity takes below.
        QVERIFY(QFileInfo(users + QStringLiteral("/testhost_tester")).isDir());
        // The raw file text is checked, so the Japanese section and key names and the default
        // values 60 and 30 are checked exactly as they are written.
        const QString text = SettingsFileText();
        for (const QString &line : {QStringLiteral("[Form]"), QStringLiteral("[フォルダ、ファイル]"),
                                    QStringLiteral("写真フォルダ="), QStringLiteral("GPXファイル="),
                                    QStringLiteral("[マージオプション]"), QStringLiteral("線形補間間隔=60"),
                                    QStringLiteral("マッチング許容時間幅=30")})
            QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" missing in\n") + text));
        IniFile ini;
        for (const QString &key : {Top, Left, Height, Width})
            QVERIFY(ini.hasKey(Form, key));
        // The dialog's keys are written only when the dialog itself closes.
        QVERIFY(!ini.hasKey(Digits, ExifLatLon));
    }

    void qtTextsAndFontAreJapanese()
    {
        // Both helpers report success, and the effect is then checked on a translated Qt string
        // and on the application font.
        QVERIFY(InstallJapaneseQtTranslation(*qApp));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
        QVERIFY(UseJapaneseFont(*qApp));
        QCOMPARE(QApplication::font().family(), QStringLiteral("IPAPGothic"));
    }

    void nextRunRestoresPlacementAndWidths()
    {
        TestProgramFolder folder;
        {
            KartolinRun run(folder);
            run.window->move(123, 77);
            run.window->resize(900, 650);
            run.child<QSpinBox>("CompletionIntervalSpinEdit")->setValue(45);
            run.child<QSpinBox>("TimeRangeSpinEdit")->setValue(20);
            // The session value follows the spin box at once, before any close writes settings.
            QCOMPARE(KartolinSession::current().merge.completionInterval, 45);
            run.close();
        }
        KartolinRun next(folder);
        QCOMPARE(next.window->pos(), QPoint(123, 77));
        QCOMPARE(next.window->size(), QSize(900, 650));
        QCOMPARE(next.child<QSpinBox>("CompletionIntervalSpinEdit")->value(), 45);
        QCOMPARE(next.child<QSpinBox>("TimeRangeSpinEdit")->value(), 20);
        QCOMPARE(KartolinSession::current().merge.timeRange, 20);
        // The status panel shows the restored size as width×height.
        QCOMPARE(next.child<QLabel>("StatusPanel2")->text(), QStringLiteral("900×650"));
    }

    void twoUsersKeepSeparateSettings()
    {
        TestProgramFolder folder;
        {
            KartolinRun run(folder);
            run.child<QSpinBox>("TimeRangeSpinEdit")->setValue(99);
            run.close();
        }
        // A second user on the same host gets a settings file of their own, so the 99 stored by
        // the first user does not carry over and the default 30 appears.
        SetUserIdentity(QStringLiteral("testhost"), QStringLiteral("other"));
        KartolinRun other(folder);
        QCOMPARE(other.child<QSpinBox>("TimeRangeSpinEdit")->value(), 30);
        QVERIFY(UserWorkFolder().endsWith(QStringLiteral("/UsersFiles/testhost_other")));
    }

    void initialiseAndExit_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << int(PromptButton::OK);
        QTest::newRow("Cancel") << int(PromptButton::Cancel);
    }
    // The answer passes through an int column and is cast back to PromptButton where it is used.
    void initialiseAndExit()
    {
        QFETCH(int, answer);
        TestProgramFolder folder;
        {
            KartolinRun run(folder);
            run.child<QSpinBox>("TimeRangeSpinEdit")->setValue(25);
            run.close();
        }
        const QString userFolder = UserWorkFolder();
        QVERIFY(QFile::exists(userFolder + QStringLiteral("/Kartolin.ini")));
        // This file stands for the map files a run leaves behind, and the OK answer must remove it
        // together with the user's folder.
        QDir().mkpath(ProgramTempFolder());
        QFile temp(ProgramTempFolder() + QStringLiteral("/map.html"));
        QVERIFY(temp.open(QIODevice::WriteOnly));
        temp.close();

        KartolinRun run(folder);
        // The scripted answer is set before the action fires, because the question is asked inside
        // trigger().
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        prompt.answer(PromptButton(answer));
        run.action("ActionAllInitialize")->trigger();
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("全てを初期化して終了します")});
        QCOMPARE(prompt.asked().first().kind, PromptKind::Information);
        QCOMPARE(prompt.asked().first().buttons, QList<PromptButton>({PromptButton::OK, PromptButton::Cancel}));
        // Cancel must leave everything as it was: the window stays visible and the settings file
        // stays in place.
        if (PromptButton(answer) == PromptButton::Cancel) {
            QVERIFY(run.window->isVisible());
            QVERIFY(QFile::exists(userFolder + QStringLiteral("/Kartolin.ini")));
            return;
        }
        // The window is gone, nothing was written again, the user's folder and the map files are gone.
        QVERIFY(!run.window->isVisible());
        QVERIFY(!QFileInfo::exists(userFolder));
        QVERIFY(!temp.exists());
        // A run after initialising falls back to the default 30, not the 25 stored before.
        KartolinRun next(folder);
        QCOMPARE(next.child<QSpinBox>("TimeRangeSpinEdit")->value(), 30);
    }

    void databaseFailureEndsWithMessage_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-" for no file at all
        QTest::newRow("missing") << QByteArray("-");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a database") << QByteArray("This is no SQLite file, just text.\n");
        // A row starting with "sqlite:" holds SQL that is run on a new database file, which gives
        // a valid SQLite file without the program's tables.
        QTest::newRow("database without the tables") << QByteArray("sqlite:create table Other (x)");
    }
    void databaseFailureEndsWithMessage()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir program;
        const QString built = qEnvironmentVariable("KARTOLIN_PROGRAM_DIR");
        // The program built for automated runs, which records its questions instead of showing them.
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/kartolin_scripted"),
                            program.filePath(QStringLiteral("kartolin"))));
        // Everything in DataBase except the database file itself comes from the built program's
        // folder.
        QVERIFY(CopyFolder(built + QStringLiteral("/DataBase"), program.filePath(QStringLiteral("DataBase"))));
        const QString dbFile = program.filePath(QStringLiteral("DataBase/Kartolin.Sqlite"));
        // Removing the file first lets every row start without it, and the "missing" row leaves it
        // that way.
        QVERIFY(QFile::remove(dbFile));
        if (content.startsWith("sqlite:")) {
            sqlite3 *handle = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(dbFile).constData(), &handle), SQLITE_OK);
            // mid(7) strips the seven characters of "sqlite:", and sqlite3_open creates the file
            // on the way.
            QCOMPARE(sqlite3_exec(handle, content.mid(7).constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(handle);
        } else if (content != "-") {
            QFile f(dbFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program finds its folder by itself; a program folder named in the environment changes nothing.
        env.insert(QStringLiteral("KARTOLIN_PROGRAM_DIR"), built);
        const QString record = program.filePath(QStringLiteral("prompts.jsonl"));
        // The scripted program writes each question it would have shown into this file as one JSON
        // line.
        env.insert(QStringLiteral("KARTOLIN_PROMPT_RECORD"), record);
        process.setProcessEnvironment(env);
        process.start(program.filePath(QStringLiteral("kartolin")), {});
        // The 60-second limit turns a program that hangs into a test failure rather than a stalled
        // test run.
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // A normal exit with a non-zero code means the program ended by itself after the message
        // and did not crash.
        QVERIFY(process.exitCode() != 0);

        QFile asked(record);
        QVERIFY(asked.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = asked.readAll().trimmed().split('\n');
        // Exactly one line is expected: the connection error and no other question before or after
        // it.
        QCOMPARE(lines.size(), 1);
        const QJsonObject message = QJsonDocument::fromJson(lines.first()).object();
        QCOMPARE(message.value(QStringLiteral("text")).toString(),
                 QStringLiteral("データベースに接続できません！！\r\nプログラムを終了します"));
        QCOMPARE(message.value(QStringLiteral("kind")).toInt(), int(PromptKind::Error));
    }

    // The programs users run take no test switch from the environment: no scripted answers, no program
    // folder other than their own.
    void shippedProgramsReadNoTestSwitch_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("kartolin") << QStringLiteral("kartolin");
        QTest::newRow("kartolin-cli") << QStringLiteral("kartolin-cli");
    }
    // The variable names are searched for as plain bytes anywhere in the shipped executable; the
    // scripted build that reads them is a separate file.
    void shippedProgramsReadNoTestSwitch()
    {
        QFETCH(QString, program);
        QFile file(qEnvironmentVariable("KARTOLIN_PROGRAM_DIR") + QLatin1Char('/') + program);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const QByteArray &name : {QByteArray("KARTOLIN_PROMPT_RECORD"), QByteArray("KARTOLIN_PROGRAM_DIR")})
            QVERIFY2(!bytes.contains(name), name.constData());
    }
};

QTEST_MAIN(TestStartUp)
#include "test_startup.moc"
