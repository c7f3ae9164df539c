// The checked whole-file write: a write that fails part way (a file-size limit standing in for a full
// disk) leaves the old file whole and no temporary file behind and says why; links and permissions of the
// replaced file are kept; IsSameFile sees a file through its links.

#include "base/CheckedWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct ChildWrite
{
    bool ok = false;
    QString error;
};

// Runs WriteWholeFile (or a piecewise CheckedFileWriter) in a child process whose files may not grow
// beyond `limit` bytes, with SIGXFSZ ignored as a program on a full disk sees it: the writes fail with EFBIG.
ChildWrite writeUnderLimit(const QString &path, const QByteArray &bytes, rlim_t limit, bool piecewise)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {false, QStringLiteral("pipe")};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        QString error;
        bool ok = false;
        if (piecewise) {
            CheckedFileWriter writer(path);
            ok = writer.open();
            for (qsizetype at = 0; ok && at < bytes.size(); at += 1000)
                ok = writer.write(bytes.constData() + at, std::min<qsizetype>(1000, bytes.size() - at));
            ok = ok && writer.commit();
            error = writer.errorString();
        } else {
            ok = WriteWholeFile(path, bytes, &error);
        }
        const QByteArray report = (ok ? QByteArray("1") : QByteArray("0")) + error.toUtf8();
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], report.constData(), size_t(report.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (report.isEmpty())
        return {false, QStringLiteral("the child reported nothing")};
    return {report.startsWith('1'), QString::fromUtf8(report.mid(1))};
}

} // namespace

class TestCheckedWrite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeUnderFileSizeLimit_data();
    void writeUnderFileSizeLimit();
    void linkAndPermissionsOfTheReplacedFile();
    void refusedTargets_data();
    void refusedTargets();
    void droppedWriterLeavesNothing();
    void sameFile_data();
    void sameFile();
};

void TestCheckedWrite::writeUnderFileSizeLimit_data()
{
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("piecewise");
    QTest::addColumn<bool>("fits");
    // 16 KiB limit: small writes and those larger than a stream buffer, at once or in pieces.
    QTest::newRow("fits, new file") << false << 1000 << false << true;
    QTest::newRow("fits, replacing") << true << 16384 << false << true;
    QTest::newRow("too large, replacing") << true << 200000 << false << false;
    QTest::newRow("too large, new file") << false << 200000 << false << false;
    QTest::newRow("just beyond, replacing") << true << 16385 << false << false;
    QTest::newRow("too large in pieces, replacing") << true << 50000 << true << false;
}

void TestCheckedWrite::writeUnderFileSizeLimit()
{
    QFETCH(bool, oldFile);
    QFETCH(int, size);
    QFETCH(bool, piecewise);
    QFETCH(bool, fits);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    const QByteArray old("the old, whole file\n");
    if (oldFile)
        QVERIFY(writeRaw(path, old));
    QByteArray bytes(size, 'x');
    bytes.back() = 'E';
    const ChildWrite r = writeUnderLimit(path, bytes, 16384, piecewise);
    QCOMPARE(r.ok, fits);
    if (fits) {
        QCOMPARE(readAll(path), bytes);
    } else {
        QCOMPARE(r.error, QStringLiteral("File too large"));
        QCOMPARE(readAll(path), oldFile ? old : QByteArray("<missing>"));
    }
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), oldFile || fits ? QStringList{"page.html"} : QStringList{});
}

void TestCheckedWrite::linkAndPermissionsOfTheReplacedFile()
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.gpx"));
    const QString link = dir.filePath(QStringLiteral("link.gpx"));
    QVERIFY(writeRaw(real, "old"));
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
    QVERIFY(QFile::link(real, link));
    QString error;
    QVERIFY2(WriteWholeFile(link, "new", &error), qPrintable(error));
    // The link stays a link; the file it leads to has the new contents and its own permissions.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(real), QByteArray("new"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    // A copy takes the mode asked for.
    const QString copy = dir.filePath(QStringLiteral("copy.gpx"));
    QVERIFY(CopyFileChecked(real, copy, &error, 0600));
    QCOMPARE(readAll(copy), QByteArray("new"));
    QVERIFY(::stat(QFile::encodeName(copy).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

void TestCheckedWrite::refusedTargets_data()
{
    QTest::addColumn<QString>("target"); // relative to a temporary folder holding the folder "sub"
    QTest::newRow("folder missing") << QStringLiteral("none/x.gpx");
    QTest::newRow("a folder") << QStringLiteral("sub");
    QTest::newRow("no name") << QString();
}

void TestCheckedWrite::refusedTargets()
{
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString path = target.isEmpty() ? QString() : dir.filePath(target);
    QString error;
    QVERIFY(!WriteWholeFile(path, "text", &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"sub"});
    QVERIFY(QDir(dir.filePath(QStringLiteral("sub"))).isEmpty());
}

void TestCheckedWrite::droppedWriterLeavesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.json"));
    QVERIFY(writeRaw(path, "old"));
    {
        CheckedFileWriter writer(path);
        QVERIFY(writer.open());
        QVERIFY(writer.write("half of the new"));
        // Nothing shows under the target's name before commit.
        QCOMPARE(readAll(path), QByteArray("old"));
    }
    QCOMPARE(readAll(path), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.json"});
}

void TestCheckedWrite::sameFile_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    // In a folder holding track.gpx, other.gpx, sym.gpx -> track.gpx and hard.gpx, a hard link of track.gpx.
    QTest::newRow("same path") << "track.gpx" << "track.gpx" << true;
    QTest::newRow("same path, spelled otherwise") << "./sub/../track.gpx" << "track.gpx" << true;
    QTest::newRow("symbolic link") << "sym.gpx" << "track.gpx" << true;
    QTest::newRow("hard link") << "hard.gpx" << "track.gpx" << true;
    QTest::newRow("another file") << "other.gpx" << "track.gpx" << false;
    QTest::newRow("a new file") << "new.gpx" << "track.gpx" << false;
}

void TestCheckedWrite::sameFile()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(writeRaw(dir.filePath(QStringLiteral("track.gpx")), "<gpx/>"));
    QVERIFY(writeRaw(dir.filePath(QStringLiteral("other.gpx")), "<gpx/>"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("track.gpx")), dir.filePath(QStringLiteral("sym.gpx"))));
    QVERIFY(::link(QFile::encodeName(dir.filePath(QStringLiteral("track.gpx"))).constData(),
                   QFile::encodeName(dir.filePath(QStringLiteral("hard.gpx"))).constData())
            == 0);
    QCOMPARE(IsSameFile(dir.filePath(a), dir.filePath(b)), same);
    QCOMPARE(IsSameFile(dir.filePath(b), dir.filePath(a)), same);
}

QTEST_GUILESS_MAIN(TestCheckedWrite)
#include "test_checkedwrite.moc"
