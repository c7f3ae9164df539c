// Command files and the process runner: whatever a path or value holds, it reaches the started
// program unchanged as one argument, and the command file left behind does the same when run again.

#include "TestSupport.h"

#include "base/Paths.h"
#include "base/ProcessRunner.h"

#include <QFile>
#include <QtTest>

namespace {

// Runs `sh -c 'printf "%s\0" "$@"'` through a command file: the output lists the arguments as received.
CommandLine echoArguments(const QStringList &args, const QString &out)
{
    CommandLine cmd;
    cmd.program = QStringLiteral("/bin/sh");
    // The script after -c gets "sh" as $0, so every entry of args lands in $@ and printf writes
    // each one followed by a NUL byte. For example, args {"a b", ""} produce the bytes a b\0\0.
    cmd.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("printf '%s\\0' \"$@\""), QStringLiteral("sh")} + args;
    cmd.outputFile = out;
    return cmd;
}

// If the output file can't be opened, this returns one placeholder entry instead of an empty list.
// A comparison against the expected arguments then fails and shows that nothing was written.
QStringList readArguments(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no output>")};
    QStringList out = QString::fromUtf8(f.readAll()).split(QChar(0));
    // Every argument ends in a NUL, so the split leaves exactly one empty entry at the tail.
    // Dropping only that entry keeps a real empty last argument: x\0\0 splits to ["x","",""] and
    // becomes ["x",""]. Empty output gives an empty list.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Records each show and close call as one text entry in call order, so a test can compare the
// whole sequence at once. Progress calls are ignored.
struct RecordingOverlay : ProcessingOverlay
{
    QStringList events;
    void showMessage(const QString &m, std::optional<QPoint> c) override
    {
        // A position, when given, is appended as " at x,y". For example, QPoint(100, 200) with 処理中
        // gives "show 処理中 at 100,200".
        events << QStringLiteral("show %1%2").arg(m, c ? QStringLiteral(" at %1,%2").arg(c->x()).arg(c->y()) : QString());
    }
    void closeOverlay() override { events << QStringLiteral("close"); }
    void setProgressMaximum(int) override {}
    void setProgressValue(int) override {}
};

} // namespace

class TestProcessRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shellQuote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "abc" << "'abc'";
        QTest::newRow("empty") << "" << "''";
        // An inner single quote closes the quoting, adds an escaped quote and reopens it. Nothing
        // between the quotes is expanded, which the dollar row also checks.
        QTest::newRow("single quote") << "it's" << "'it'\\''s'";
        QTest::newRow("dollar") << "$(rm -rf x)" << "'$(rm -rf x)'";
    }

    void shellQuote()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(ShellQuote(text), quoted);
    }

    // Quotes, command substitution, backticks, a newline, an empty string and a leading dash must
    // all arrive as separate arguments, identical and in order.
    void hostileArgumentsArriveUnchanged()
    {
        TestProgramFolder folder;
        const QStringList args{
            QStringLiteral("写真 \"引用\" 'single' $(touch pwned) `id` ; echo no\nsecond line 表"),
            QStringLiteral("$HOME"),
            QStringLiteral(""),
            QStringLiteral("-geotag"),
            QStringLiteral("a > b | c & d"),
        };
        // The output path also holds a space, $( ) and quotes, so the name of the output file must
        // survive the command file unchanged too.
        const QString out = UserWorkFile(QStringLiteral("Temp/out $(x) '表'.txt"));
        const QString file = UserWorkFile(QStringLiteral("Temp/Echo.sh"));
        QVERIFY(WriteCommandFile(file, echoArguments(args, out)));

        const ProcessResult first = RunBatchWithOverlay(file, QStringLiteral("テスト"));
        QVERIFY(first.started);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(readArguments(out), args);
        // If the shell had run $(touch pwned), a file named pwned would appear in whichever of
        // these folders was current.
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(UserWorkFile(QStringLiteral("Temp/pwned"))));

        // The file is the record: one line, and running it again by hand gives the same.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        // The program is single-quoted like every argument, so the file starts with the quoted
        // /bin/sh and -c.
        QVERIFY(text.startsWith(QStringLiteral("'/bin/sh' '-c' ")));
        // The output is removed first, so the comparison after the second run proves that plain
        // sh, run on the file, wrote it again.
        QVERIFY(QFile::remove(out));
        QCOMPARE(RunProcessAndWait(QStringLiteral("/bin/sh"), {file}).exitCode, 0);
        QCOMPARE(readArguments(out), args);
    }

    void exitCodesAndStartFailures()
    {
        QCOMPARE(RunProcessAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}).exitCode, 3);
        const ProcessResult missing = RunProcessAndWait(QStringLiteral("/no/such/program"), {});
        // A program that can't be started gives started false and exit code -1. A program that ran
        // and failed gives its own non-zero code instead, as the exit 3 case shows.
        QVERIFY(!missing.started);
        QCOMPARE(missing.exitCode, -1);
    }

    void overlayIsShownAndClosedAroundTheRun()
    {
        TestProgramFolder folder;
        RecordingOverlay overlay;
        SetProcessingOverlay(&overlay);
        const QString file = UserWorkFile(QStringLiteral("Temp/True.sh"));
        // A command with only a program name: the two empty braces leave the other members of
        // CommandLine empty.
        QVERIFY(WriteCommandFile(file, {QStringLiteral("true"), {}, {}}));
        RunBatchWithOverlay(file, QStringLiteral("距離計算！！"));
        RunBatchWithOverlayAt(file, QPoint(100, 200), QStringLiteral("処理中"));
        RunBatchWithOverlay(file, QString()); // no message: no overlay, but it is closed all the same
        // This command file was never written, so the run doesn't start. The overlay is still
        // shown and closed, as the last two expected events show.
        const ProcessResult none = RunBatchWithOverlay(UserWorkFile(QStringLiteral("Temp/none.sh")), QStringLiteral("x"));
        // The global is cleared before the checks, because a failing check returns from the slot
        // and would otherwise leave it pointing at this local overlay.
        SetProcessingOverlay(nullptr);
        QVERIFY(!none.started);
        QCOMPARE(overlay.events, (QStringList{QStringLiteral("show 距離計算！！"), QStringLiteral("close"),
                                              QStringLiteral("show 処理中 at 100,200"), QStringLiteral("close"),
                                              QStringLiteral("close"), QStringLiteral("show x"), QStringLiteral("close")}));
    }
};

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "test_processrunner.moc"
