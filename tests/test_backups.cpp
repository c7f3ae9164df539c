// Taking back GPS writes: ExifTool's "_original" copies put back in place of the written photos and sidecars
// (the exact bytes from before the write), or deleted; the questions with their counts, photos without a
// backup left alone, a backup that cannot be moved or deleted reported, and the same through kartolin-cli.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include "base/UserPrompt.h"
#include "geotag/Backups.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace geofixtures;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares equal only to
// empty bytes.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// a.jpg and b.jpg written by ExifTool with backups, b.jpg with a sidecar b.xmp written with a backup too,
// c.jpg never written. `before` holds every file's bytes from before the writes, `after` from after them.
struct WrittenFolder
{
    QTemporaryDir temp;
    // The folder name mixes non-ASCII characters, a space and quotes, so every path the backup
    // code and the CLI handle carries them.
    QString folder = temp.filePath(QStringLiteral("写真 'x'"));
    QStringList photos;
    QMap<QString, QByteArray> before, after;

    QString path(const char *name) const { return folder + QLatin1Char('/') + QString::fromUtf8(name); }

    // Returns false when any step fails or ExifTool did not leave exactly the expected backups, so
    // each test's QVERIFY(w.make()) stops on a broken setup instead of passing on nothing.
    bool make()
    {
        if (!MakePhotos(folder, {{QStringLiteral("a.jpg"), QStringLiteral("2018:07:11 10:00:30"), {}, {}, {}, {}},
                                 {QStringLiteral("b.jpg"), QStringLiteral("2018:07:11 10:01:30"), {}, {}, {}, {}},
                                 {QStringLiteral("c.jpg"), QStringLiteral("2018:07:11 10:02:30"), 35.0, 139.0, 3.0,
                                  QStringLiteral("2018:07:11 01:02:30")}}))
            return false;
        // The sidecar is made from b.jpg before the snapshot is taken, so its pre-write bytes are
        // recorded along with the photos.
        if (RunExifTool({QStringLiteral("-q"), QStringLiteral("-o"), path("b.xmp"), path("b.jpg")}) != 0)
            return false;
        photos = QStringList{path("a.jpg"), path("b.jpg"), path("c.jpg")};
        for (const QString &file : photos + QStringList{path("b.xmp")})
            before.insert(file, bytesOf(file));
        // Writing without -overwrite_original makes ExifTool keep a "_original" copy of each file
        // it writes; c.jpg is left out of this write, so it gets no backup.
        const QStringList position{QStringLiteral("-q"), QStringLiteral("-GPSLatitude=35.5"),
                                   QStringLiteral("-GPSLatitudeRef=N"), QStringLiteral("-GPSLongitude=139.25"),
                                   QStringLiteral("-GPSLongitudeRef=E")};
        if (RunExifTool(position + QStringList{path("a.jpg"), path("b.jpg"), path("b.xmp")}) != 0)
            return false;
        // after also holds c.jpg, whose bytes equal its before entry, which lets later checks
        // confirm the unwritten photo is untouched.
        for (const QString &file : before.keys())
            after.insert(file, bytesOf(file));
        // Requiring a.jpg and b.xmp to have changed keeps a restore that does nothing from passing
        // the byte comparisons.
        return QFile::exists(path("a.jpg_original")) && QFile::exists(path("b.jpg_original"))
               && QFile::exists(path("b.xmp_original")) && !QFile::exists(path("c.jpg_original"))
               && after[path("a.jpg")] != before[path("a.jpg")] && after[path("b.xmp")] != before[path("b.xmp")];
    }

    QStringList backupsLeft() const
    {
        // Folders are listed as well as files, so a backup replaced by a folder still counts; the
        // names come back without the folder path.
        return QDir(folder).entryList({QStringLiteral("*_original")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

QString cliProgram() { return qEnvironmentVariable("KARTOLIN_PROGRAM_DIR") + QStringLiteral("/kartolin-cli"); }

ProgramRun runCli(const QString &programFolder, const QStringList &args)
{
    // The program folder reaches the child as KARTOLIN_PROGRAM_DIR, the same variable cliProgram
    // reads in this process to find kartolin-cli.
    return RunProgram(cliProgram(), args, {{QStringLiteral("KARTOLIN_PROGRAM_DIR"), programFolder}});
}

} // namespace

class TestBackups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void questionTexts();
    void undoRestoresExactBytes();
    void purgeLeavesNoBackup();
    void declinedChangesNothing_data();
    void declinedChangesNothing();
    void noBackupIsRefused_data();
    void noBackupIsRefused();
    void backupThatCannotBeHandled_data();
    void backupThatCannotBeHandled();
    void cliUndoAndPurge();
    void cliWithoutTerminalOrBackup();
};

void TestBackups::questionTexts()
{
    // The second count, photos without a backup, adds its own \r\n line only when it is non-zero.
    QCOMPARE(UndoQuestion(2, 0),
             QStringLiteral("2件の写真をバックアップ（_original）からGPS書込み前の状態に戻してよいですか"));
    QCOMPARE(UndoQuestion(3, 1), QStringLiteral("3件の写真をバックアップ（_original）からGPS書込み前の状態に戻してよいですか"
                                                "\r\nバックアップのない写真1件は変更しません"));
    // The purge question always carries an extra line, between the question and the count, saying
    // the files cannot be brought back to their pre-write state after deletion.
    QCOMPARE(PurgeQuestion(2, 4), QStringLiteral("2件の写真のバックアップ（_original）を削除してよいですか\r\n"
                                                 "削除すると書込み前の状態には戻せません\r\n"
                                                 "バックアップのない写真4件は変更しません"));
    QCOMPARE(NoBackupMessage(5),
             QStringLiteral("バックアップ（_original）のある写真がありません\r\nバックアップのない写真：5件"));
}

void TestBackups::undoRestoresExactBytes()
{
    WrittenFolder w;
    QVERIFY(w.make());
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    prompt.answer(PromptButton::Yes);
    // Of the three photos only a.jpg and b.jpg have backups, so the question counts 2 and 1 and
    // offers just Yes and No.
    const BackupResult result = UndoGpsWrites(w.photos);
    QCOMPARE(prompt.texts(), QStringList{UndoQuestion(2, 1)});
    QCOMPARE(prompt.asked().first().buttons, (QList<PromptButton>{PromptButton::Yes, PromptButton::No}));
    QCOMPARE(int(result.outcome), int(BackupOutcome::Done));
    QCOMPARE(result.photos, 2);
    QCOMPARE(result.withoutBackup, 1);
    // files counts every restored file, sidecar included, while photos counts only photos: 2
    // photos give 3 files.
    QCOMPARE(result.files, 3); // a.jpg, b.jpg and b.xmp
    // before also holds c.jpg and b.xmp, so this loop shows the photo without a backup stayed as
    // it was and the sidecar came back too.
    for (auto it = w.before.cbegin(); it != w.before.cend(); ++it)
        QVERIFY2(bytesOf(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(w.backupsLeft(), QStringList{});
}

void TestBackups::purgeLeavesNoBackup()
{
    WrittenFolder w;
    QVERIFY(w.make());
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    prompt.answer(PromptButton::Yes);
    // Purging asks with the same counts as undo, 2 photos with a backup and 1 without, but deletes
    // the copies instead of moving them back.
    const BackupResult result = PurgeBackups(w.photos);
    QCOMPARE(prompt.texts(), QStringList{PurgeQuestion(2, 1)});
    QCOMPARE(int(result.outcome), int(BackupOutcome::Done));
    QCOMPARE(result.files, 3);
    QCOMPARE(w.backupsLeft(), QStringList{});
    for (auto it = w.after.cbegin(); it != w.after.cend(); ++it)
        QVERIFY2(bytesOf(it.key()) == it.value(), qPrintable(it.key())); // the written files stay as written
}

void TestBackups::declinedChangesNothing_data()
{
    QTest::addColumn<bool>("undo");
    QTest::addColumn<int>("answer");
    QTest::newRow("undo, No") << true << int(PromptButton::No);
    // A closed dialog, PromptButton::None, is taken as a refusal just like No.
    QTest::newRow("undo, closed") << true << int(PromptButton::None);
    QTest::newRow("purge, No") << false << int(PromptButton::No);
}

void TestBackups::declinedChangesNothing()
{
    QFETCH(bool, undo);
    QFETCH(int, answer);
    WrittenFolder w;
    QVERIFY(w.make());
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    prompt.answer(PromptButton(answer));
    const BackupResult result = undo ? UndoGpsWrites(w.photos) : PurgeBackups(w.photos);
    QCOMPARE(int(result.outcome), int(BackupOutcome::Declined));
    // After a refusal no file is changed and all three backups remain.
    QCOMPARE(result.files, 0);
    for (auto it = w.after.cbegin(); it != w.after.cend(); ++it)
        QVERIFY(bytesOf(it.key()) == it.value());
    QCOMPARE(w.backupsLeft().size(), 3);
}

void TestBackups::noBackupIsRefused_data()
{
    QTest::addColumn<bool>("undo");
    QTest::newRow("undo") << true;
    QTest::newRow("purge") << false;
}

void TestBackups::noBackupIsRefused()
{
    QFETCH(bool, undo);
    WrittenFolder w;
    QVERIFY(w.make());
    const QStringList unwritten{w.path("c.jpg")};
    const QByteArray c = bytesOf(w.path("c.jpg"));
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    // No answer is scripted: when no photo has a backup, only a warning is shown and no question
    // is asked.
    const BackupResult result = undo ? UndoGpsWrites(unwritten) : PurgeBackups(unwritten);
    QCOMPARE(int(result.outcome), int(BackupOutcome::NoBackup));
    QCOMPARE(result.withoutBackup, 1);
    QCOMPARE(prompt.asked().size(), 1); // the warning, no question
    QCOMPARE(int(prompt.asked().first().kind), int(PromptKind::Warning));
    QCOMPARE(prompt.texts().first(),
             QStringLiteral("バックアップ（_original）のある写真がありません\r\nバックアップのない写真：1件"));
    QCOMPARE(bytesOf(w.path("c.jpg")), c);
}

void TestBackups::backupThatCannotBeHandled_data()
{
    QTest::addColumn<bool>("undo");
    QTest::newRow("undo") << true;
    QTest::newRow("purge") << false;
}

void TestBackups::backupThatCannotBeHandled()
{
    QFETCH(bool, undo);
    WrittenFolder w;
    QVERIFY(w.make());
    // a.jpg's backup is a folder: it can be neither moved over the photo nor deleted as a file. The photo keeps
    // its written bytes, whole; b.jpg is handled all the same.
    QVERIFY(QFile::remove(w.path("a.jpg_original")));
    // The folder gets a file inside so that it is not empty either.
    QVERIFY(QDir().mkdir(w.path("a.jpg_original")));
    QVERIFY(QFile(w.path("a.jpg_original/inside")).open(QIODevice::WriteOnly));
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    prompt.answer(PromptButton::Yes);
    const BackupResult result = undo ? UndoGpsWrites(w.photos) : PurgeBackups(w.photos);
    // One failure makes the whole outcome Failed even though b.jpg and b.xmp were still handled,
    // which is why files is 2.
    QCOMPARE(int(result.outcome), int(BackupOutcome::Failed));
    QCOMPARE(result.files, 2);
    QCOMPARE(result.failures.size(), 1);
    // Each failure line begins with the photo's path and ": ", not with the backup's path.
    QVERIFY2(result.failures.first().startsWith(w.path("a.jpg") + QStringLiteral(": ")), qPrintable(result.failures.first()));
    QCOMPARE(bytesOf(w.path("a.jpg")), w.after[w.path("a.jpg")]);
    // Undo puts b.jpg back to its pre-write bytes, while purge leaves it as written.
    QCOMPARE(bytesOf(w.path("b.jpg")), undo ? w.before[w.path("b.jpg")] : w.after[w.path("b.jpg")]);
    QCOMPARE(w.backupsLeft(), QStringList{QStringLiteral("a.jpg_original")});
    // Both messages open with a count line; the failure list that follows is not checked here.
    QVERIFY(UndoFailedMessage(result.failures).startsWith(QStringLiteral("元に戻せなかったファイル：1件\r\n")));
    QVERIFY(PurgeFailedMessage(result.failures).startsWith(QStringLiteral("削除できなかったバックアップ：1件\r\n")));
}

void TestBackups::cliUndoAndPurge()
{
    TestProgramFolder program;
    {
        WrittenFolder w;
        QVERIFY(w.make());
        // --yes answers the question in advance, so the run completes without any prompt.
        const ProgramRun r = runCli(program.path(), {"undo", "--photos", w.folder, "--yes"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The output is CSV with a FileName,Result header and one row per photo by bare name; the
        // sidecar gets no row of its own, and c.jpg is reported rather than skipped.
        QCOMPARE(r.out, QStringLiteral("FileName,Result\na.jpg,restored\nb.jpg,restored\nc.jpg,no backup\n"));
        for (auto it = w.before.cbegin(); it != w.before.cend(); ++it)
            QVERIFY2(bytesOf(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(w.backupsLeft(), QStringList{});
    }
    {
        WrittenFolder w;
        QVERIFY(w.make());
        const ProgramRun r = runCli(program.path(), {"purge-backups", "--photos", w.folder, "--yes"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("FileName,Result\na.jpg,deleted\nb.jpg,deleted\nc.jpg,no backup\n"));
        QCOMPARE(w.backupsLeft(), QStringList{});
        for (auto it = w.after.cbegin(); it != w.after.cend(); ++it)
            QVERIFY(bytesOf(it.key()) == it.value());
    }
    for (const char *verb : {"undo", "purge-backups"}) {
        const ProgramRun help = runCli(program.path(), {verb, "--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("usage: kartolin-cli %1 --photos DIR [--yes]\n").arg(verb)));
        // Without --photos the verb exits with 2, unlike the exit code 1 of a run that is refused
        // or not confirmed.
        QCOMPARE(runCli(program.path(), {verb}).exitCode, 2);
    }
}

void TestBackups::cliWithoutTerminalOrBackup()
{
    TestProgramFolder program;
    WrittenFolder w;
    QVERIFY(w.make());
    for (const char *verb : {"undo", "purge-backups"}) {
        // Without --yes and without a terminal nothing changes.
        const ProgramRun r = runCli(program.path(), {verb, "--photos", w.folder});
        // Exit 1, and the checks below show no backup or written file was touched.
        QCOMPARE(r.exitCode, 1);
        // The window's question, with its counts.
        const QString question = QString(QLatin1String(verb) == QLatin1String("undo") ? UndoQuestion(2, 1)
                                                                                       : PurgeQuestion(2, 1))
                                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QVERIFY2(r.err.contains(question), qPrintable(r.err));
        QCOMPARE(w.backupsLeft().size(), 3);
        for (auto it = w.after.cbegin(); it != w.after.cend(); ++it)
            QVERIFY(bytesOf(it.key()) == it.value());
    }
    // A folder without any backup: refused with the count.
    QVERIFY(QFile::remove(w.path("a.jpg_original")) && QFile::remove(w.path("b.jpg_original"))
            && QFile::remove(w.path("b.xmp_original")));
    for (const char *verb : {"undo", "purge-backups"}) {
        // Even with --yes a folder with no backups is refused with exit 1; the count is 3 because
        // it covers all the photos and b.xmp is not counted as one.
        const ProgramRun r = runCli(program.path(), {verb, "--photos", w.folder, "--yes"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("バックアップ（_original）のある写真がありません\nバックアップのない写真：3件")),
                 qPrintable(r.err));
    }
}

QTEST_GUILESS_MAIN(TestBackups)
#include "test_backups.moc"
