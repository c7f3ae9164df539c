// Shared helpers: text picking, version and colour texts, date-time texts, the user work folder, folder
// cleaning, shell targets, help documents, downloads and the internet check (against a local server).
#include "base/Internet.h"
#include "base/KartolinFunc.h"
#include "base/KartolinSettings.h"
#include "base/Paths.h"
#include "base/gui/GuiColors.h"
#include "base/gui/ShellOpen.h"

#include "MockHttpServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestKartolinFunc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test: a fresh temporary folder becomes the program folder, and the shell
    // opener is swapped for a recorder that stores each address in m_opened and reports success,
    // so files and addresses passed to the opener are only recorded.
    void init();
    // Undoes init in reverse order: the opener and the program folder are restored before the
    // temporary folder is deleted, so no setting is left pointing at a removed folder.
    void cleanup();

    void textBetween_data();
    void textBetween();
    void programVersion_data();
    void programVersion();
    void colorToHtml_data();
    void colorToHtml();
    void winColorRoundTrip();
    void sqlDateTime_data();
    void sqlDateTime();

    void userWorkFile();
    void deleteFolderFilesKeepsFolders();
    void listFolderFiles();

    void shellTarget_data();
    void shellTarget();
    void shellOpenHiddenRunsCommandFile();
    void showTopicHelp();

    void downloadUrlToFile();
    void downloadVerifiesCertificates();
    void downloadFailureKeepsOldFile_data();
    void downloadFailureKeepsOldFile();
    void internetAvailable_data();
    void internetAvailable();
    void internetProbeAddressIsASetting();

private:
    // Writes a test file after making its parent folders and returns its path; any failure ends
    // the whole run through qFatal.
    QString writeFile(const QString &path, const QByteArray &content);

    // Held by pointer so init can make a new folder for each test and cleanup can delete it, which
    // also removes its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Addresses handed to the replacement opener, in call order; tests compare it to see what
    // would have been opened.
    QList<QUrl> m_opened;
    // The opener that SetShellOpener returned in init, put back in cleanup.
    ShellOpener m_previousOpener;
};

void TestKartolinFunc::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Later results are built on this folder; userWorkFile expects paths of the form <temporary
    // folder>/UsersFiles/….
    SetProgramFolder(m_dir->path());
    m_opened.clear();
    // The lambda returns true, so ShellOpen and ShellOpenHidden see a successful open without
    // launching anything.
    m_previousOpener = SetShellOpener([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
}

void TestKartolinFunc::cleanup()
{
    SetShellOpener(m_previousOpener);
    SetProgramFolder(QString());
    m_dir.reset();
}

QString TestKartolinFunc::writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, not just a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Rules covered: markers match regardless of case but the result keeps the text's own case; an
// empty start marker means "from the beginning" and ignores the position; an empty end marker runs
// to the end; a missing marker, or an end marker found only before the start, gives an empty
// result; the position counts from 1.
void TestKartolinFunc::textBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("result");

    const QString answer = QStringLiteral("{\"elevation\":35.7,\"hsrc\":\"5m（レーザ）\"}");
    // The start marker is found at position 1, and the text up to the next ",\"hsrc\"" is the
    // elevation "35.7".
    QTest::newRow("service answer") << answer << QStringLiteral("{\"elevation\":") << QStringLiteral(",\"hsrc\"") << 1
                                    << QStringLiteral("35.7");
    QTest::newRow("markers in another case, text kept as is")
        << QStringLiteral("<Address>東京都 Chiyoda</ADDRESS>") << QStringLiteral("<address>")
        << QStringLiteral("</address>") << 1 << QStringLiteral("東京都 Chiyoda");
    QTest::newRow("empty start marker") << QStringLiteral("head<trkseg>body") << QString() << QStringLiteral("<TRKSEG>")
                                        << 1 << QStringLiteral("head");
    QTest::newRow("empty start marker ignores the position")
        << QStringLiteral("head<trkseg>body") << QString() << QStringLiteral("<trkseg>") << 0 << QStringLiteral("head");
    QTest::newRow("both markers empty") << QStringLiteral("whole text") << QString() << QString() << 1
                                        << QStringLiteral("whole text");
    QTest::newRow("empty end marker runs to the end") << QStringLiteral("a=1;b=2") << QStringLiteral("b=") << QString()
                                                      << 1 << QStringLiteral("2");
    QTest::newRow("end marker missing") << QStringLiteral("<ele>12.5") << QStringLiteral("<ele>")
                                        << QStringLiteral("</ele>") << 1 << QString();
    QTest::newRow("start marker missing") << QStringLiteral("12.5</ele>") << QStringLiteral("<ele>")
                                          << QStringLiteral("</ele>") << 1 << QString();
    QTest::newRow("end marker only before the start") << QStringLiteral("</b><b>x") << QStringLiteral("<b>")
                                                      << QStringLiteral("</b>") << 1 << QString();
    // In "<v>1</v><v>2</v>" the second "<v>" begins at position 9, so starting at 2 or at 9 both
    // skip the first value and give "2".
    QTest::newRow("start position counted from 1") << QStringLiteral("<v>1</v><v>2</v>") << QStringLiteral("<v>")
                                                   << QStringLiteral("</v>") << 2 << QStringLiteral("2");
    QTest::newRow("start position at the marker") << QStringLiteral("<v>1</v><v>2</v>") << QStringLiteral("<v>")
                                                  << QStringLiteral("</v>") << 9 << QStringLiteral("2");
    // Position 0 is below the 1-based range and finds nothing, just as a position past the end
    // does.
    QTest::newRow("start position 0 finds nothing") << QStringLiteral("<v>1</v>") << QStringLiteral("<v>")
                                                    << QStringLiteral("</v>") << 0 << QString();
    QTest::newRow("start position past the end") << QStringLiteral("<v>1</v>") << QStringLiteral("<v>")
                                                 << QStringLiteral("</v>") << 100 << QString();
    QTest::newRow("empty between adjacent markers") << QStringLiteral("<ele></ele>") << QStringLiteral("<ele>")
                                                    << QStringLiteral("</ele>") << 1 << QString();
}

void TestKartolinFunc::textBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, position);
    QFETCH(QString, result);
    QCOMPARE(TextBetween(text, start, end, position), result);
}

// The build number is zero-padded to at least three digits (7 gives "007"), and a longer one such
// as 1234 is kept whole.
void TestKartolinFunc::programVersion_data()
{
    QTest::addColumn<QList<int>>("parts");
    QTest::addColumn<QString>("text");
    QTest::newRow("2.10.3.7") << QList<int>{2, 10, 3, 7} << QStringLiteral("2.10.3.007");
    QTest::newRow("1.2.0.5") << QList<int>{1, 2, 0, 5} << QStringLiteral("1.2.0.005");
    QTest::newRow("four-digit build") << QList<int>{1, 0, 0, 1234} << QStringLiteral("1.0.0.1234");
}

void TestKartolinFunc::programVersion()
{
    QFETCH(QList<int>, parts);
    QFETCH(QString, text);
    QCOMPARE(ProgramVersion(parts[0], parts[1], parts[2], parts[3]), text);
}

// The integers are Windows-style colours with red in the low byte, so 255 is red and 0x0A0BFC
// splits into red FC, green 0B and blue 0A, giving "#FC0B0A".
void TestKartolinFunc::colorToHtml_data()
{
    QTest::addColumn<int>("winColor");
    QTest::addColumn<QString>("html");
    QTest::newRow("red 255") << 255 << QStringLiteral("#FF0000");
    QTest::newRow("clBlue") << 0xFF0000 << QStringLiteral("#0000FF");
    QTest::newRow("mixed, upper-case digits") << 0x0A0BFC << QStringLiteral("#FC0B0A");
    QTest::newRow("black") << 0 << QStringLiteral("#000000");
}

void TestKartolinFunc::colorToHtml()
{
    QFETCH(int, winColor);
    QFETCH(QString, html);
    // All three paths must agree: the integer directly, through RgbColor, and through QColor,
    // whose lower-case name is upper-cased for the comparison.
    QCOMPARE(ColorToHtml(winColor), html);
    QCOMPARE(ColorToHtml(ColorFromWinInt(winColor)), html);
    QCOMPARE(ToQColor(ColorFromWinInt(winColor)).name(QColor::HexRgb).toUpper(), html);
}

void TestKartolinFunc::winColorRoundTrip()
{
    // The reverse direction: pure red gives 255, pure blue gives 0xFF0000, and hue 120 at full
    // saturation and value is pure green, 0x00FF00.
    QCOMPARE(ColorToWinInt(ToRgbColor(QColor(255, 0, 0))), 255);
    QCOMPARE(ColorToWinInt(ToRgbColor(QColor(0, 0, 255))), 0xFF0000);
    QCOMPARE(ColorToWinInt(ToRgbColor(QColor::fromHsv(120, 255, 255))), 0x00FF00);
    QCOMPARE(ColorToWinInt(ColorFromWinInt(0x123456)), 0x123456);
    // The low byte 0x56 comes first in RgbColor, which shows how the integer is split.
    QCOMPARE(ColorFromWinInt(0x123456), (RgbColor{0x56, 0x34, 0x12}));
}

// The 900 ms fraction is dropped and every field is zero-padded; the first two rows carry no time
// spec, and the ISO text prints their fields unchanged with a "Z", just as it does for the UTC
// row.
void TestKartolinFunc::sqlDateTime_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("iso");
    QTest::newRow("fractions dropped") << QDateTime(QDate(2018, 7, 11), QTime(10, 43, 35, 900))
                                       << QStringLiteral("datetime('2018-07-11 10:43:35')")
                                       << QStringLiteral("2018-07-11T10:43:35Z");
    QTest::newRow("leading zeros") << QDateTime(QDate(2019, 1, 2), QTime(3, 4, 5))
                                   << QStringLiteral("datetime('2019-01-02 03:04:05')")
                                   << QStringLiteral("2019-01-02T03:04:05Z");
    QTest::newRow("UTC fields stay") << QDateTime(QDate(2018, 7, 10), QTime(20, 0), Qt::UTC)
                                     << QStringLiteral("datetime('2018-07-10 20:00:00')")
                                     << QStringLiteral("2018-07-10T20:00:00Z");
}

void TestKartolinFunc::sqlDateTime()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QString, sql);
    QFETCH(QString, iso);
    QCOMPARE(SqlDateTime(dateTime), sql);
    // SqlDateTime must be exactly SqlDateTimeText wrapped in datetime('…').
    QCOMPARE(QStringLiteral("datetime('") + SqlDateTimeText(dateTime) + QStringLiteral("')"), sql);
    QCOMPARE(IsoUtcText(dateTime), iso);
}

void TestKartolinFunc::userWorkFile()
{
    // The identity "HOST", "user" names the per-user folder UsersFiles/HOST_user; it is cleared at
    // the end so no other test sees it.
    SetUserIdentity(QStringLiteral("HOST"), QStringLiteral("user"));
    const QString expected = m_dir->path() + QStringLiteral("/UsersFiles/HOST_user/Temp/ExifToCSV.bat");
    // Backslashes, forward slashes and a leading separator all resolve to the same path.
    QCOMPARE(UserWorkFile(QStringLiteral("Temp\\ExifToCSV.bat")), expected);
    QCOMPARE(UserWorkFile(QStringLiteral("\\Temp\\ExifToCSV.bat")), expected);
    QCOMPARE(UserWorkFile(QStringLiteral("/Temp/ExifToCSV.bat")), expected);
    QVERIFY(QFileInfo(m_dir->path() + QStringLiteral("/UsersFiles/HOST_user/Temp")).isDir());
    QVERIFY(!QFileInfo::exists(expected)); // only the folders are made
    QCOMPARE(UserWorkFolder(), m_dir->path() + QStringLiteral("/UsersFiles/HOST_user"));
    SetUserIdentity(QString(), QString());
}

// The root is passed with a trailing slash; a dot file, files in nested folders, a name with a
// blank and Japanese characters, and a symbolic link must all go, while every folder stays.
void TestKartolinFunc::deleteFolderFilesKeepsFolders()
{
    const QString root = m_dir->path() + QStringLiteral("/Temp");
    writeFile(root + QStringLiteral("/a.html"), "a");
    writeFile(root + QStringLiteral("/.hidden"), "h");
    writeFile(root + QStringLiteral("/TempPhoto/写真 1.jpg"), "p");
    writeFile(root + QStringLiteral("/TempPhoto/deeper/b.txt"), "b");
    const QString outside = writeFile(m_dir->path() + QStringLiteral("/keep.txt"), "k");
    QVERIFY(QFile::link(outside, root + QStringLiteral("/link.txt")));

    QVERIFY(DeleteFolderFiles(root + QLatin1Char('/')));

    QVERIFY(QFileInfo(root + QStringLiteral("/TempPhoto/deeper")).isDir());
    // Hidden and System are included so that a dot file or a leftover link would still be listed;
    // on failure the message shows the first file left.
    QDirIterator left(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
    QVERIFY(QFileInfo::exists(outside)); // the link went, not what it pointed to
}

void TestKartolinFunc::listFolderFiles()
{
    const QString folder = m_dir->path() + QStringLiteral("/photos");
    writeFile(folder + QStringLiteral("/IMG_2.JPG"), "2");
    writeFile(folder + QStringLiteral("/IMG_1.JPG"), "1");
    writeFile(folder + QStringLiteral("/sub/IMG_3.JPG"), "3");
    // Only the folder's own files are listed, not those in sub. They are sorted by name, and each
    // name ends with a newline, the last one included.
    QCOMPARE(ListFolderFiles(folder), QStringLiteral("IMG_1.JPG\nIMG_2.JPG\n"));
    // A folder that does not exist gives an empty text, not an error.
    QCOMPARE(ListFolderFiles(m_dir->path() + QStringLiteral("/missing")), QString());
}

// A web address passes through as it is; a local path becomes a file address, so a blank, Japanese
// text, "#" or "?" stay part of the path instead of turning into a fragment or a query.
void TestKartolinFunc::shellTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("web address") << QStringLiteral("https://maps.gsi.go.jp/#15/35.6581/139.7454/")
                                 << QUrl(QStringLiteral("https://maps.gsi.go.jp/#15/35.6581/139.7454/"));
    QTest::newRow("absolute path with blank and Japanese") << QStringLiteral("/tmp/写真 フォルダ/IMG 1.JPG")
                                                           << QUrl::fromLocalFile(QStringLiteral("/tmp/写真 フォルダ/IMG 1.JPG"));
    QTest::newRow("path with # and ?") << QStringLiteral("/tmp/a#b?.gpx")
                                       << QUrl::fromLocalFile(QStringLiteral("/tmp/a#b?.gpx"));
}

void TestKartolinFunc::shellTarget()
{
    QFETCH(QString, target);
    QFETCH(QUrl, url);
    QCOMPARE(ShellTarget(target), url);
    // ShellOpen must hand the same address to the opener exactly once.
    QVERIFY(ShellOpen(target));
    QCOMPARE(m_opened, QList<QUrl>{url});
}

// A command file runs without any window; other files go to the opener, also one whose name looks like
// an address ("photo:1.jpg").
void TestKartolinFunc::shellOpenHiddenRunsCommandFile()
{
    // The marker's name holds a blank and single quotes, so the script must quote it. In each '\''
    // the shell closes the quote, adds a literal quote and reopens, so the script's line writes to
    // "<folder>/ran 'here'".
    const QString marker = m_dir->path() + QStringLiteral("/ran 'here'");
    const QString script = writeFile(m_dir->path() + QStringLiteral("/PrgReboot.sh"),
                                     "printf done > '" + m_dir->path().toUtf8() + "/ran '\\''here'\\'''\n");
    QVERIFY(ShellOpenHidden(script));
    // The script runs as its own process, so the test polls for the marker instead of checking
    // once.
    QTRY_VERIFY(QFileInfo::exists(marker));
    // A command file is run directly and never reaches the opener.
    QVERIFY(m_opened.isEmpty());

    const QString odd = writeFile(m_dir->path() + QStringLiteral("/photo:1.jpg"), "x");
    const QString previousCurrent = QDir::currentPath();
    // A relative name is resolved against the current folder, so the test switches to the
    // temporary folder. It switches back before any QVERIFY, because a failing check returns at
    // once and would leave the current folder changed.
    QDir::setCurrent(m_dir->path());
    const bool opened = ShellOpenHidden(QStringLiteral("photo:1.jpg"));
    QDir::setCurrent(previousCurrent);
    QVERIFY(opened);
    // "photo:" is not taken as an address scheme; the name becomes a local file address with an
    // absolute path.
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(odd)});
}

// Three cases in order: no document and no template, a template only, and an existing document.
void TestKartolinFunc::showTopicHelp()
{
    const QString help = HelpFolder();
    // Neither the document nor the template: nothing is opened.
    QCOMPARE(ShowTopicHelp(QStringLiteral("TMainForm")), QString());
    QVERIFY(m_opened.isEmpty());

    // The template is copied to the topic's name and opened.
    writeFile(help + QStringLiteral("/Helpテンプレート.doc"), "template");
    QFile::setPermissions(help + QStringLiteral("/Helpテンプレート.doc"), QFileDevice::ReadOwner);
    const QString document = help + QStringLiteral("/TMainForm_Help.doc");
    QCOMPARE(ShowTopicHelp(QStringLiteral("TMainForm")), document);
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(document)});
    QVERIFY(QFileInfo(document).isWritable());

    // An existing document is opened as it is, never overwritten by the template.
    writeFile(document, "written by the user");
    QCOMPARE(ShowTopicHelp(QStringLiteral("TMainForm")), document);
    QFile file(document);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("written by the user"));
    // The third call opens the document again, so two addresses have now been recorded.
    QCOMPARE(m_opened.size(), 2);
}

// A 300000-byte body and a target inside folders that do not exist yet, one with a Japanese name,
// show that large replies are written whole and missing folders are made.
void TestKartolinFunc::downloadUrlToFile()
{
    MockHttpServer server;
    QVERIFY(server.listen());
    const QByteArray archive(300000, 'z');
    server.setReply(QStringLiteral("/download/exiftool.zip"), {200, archive, "application/zip"});
    server.setReply(QStringLiteral("/old"), {302, "", "text/plain", {{"Location", server.url(QStringLiteral("/download/exiftool.zip")).toEncoded()}}});

    const QString target = m_dir->path() + QStringLiteral("/UsersFiles/新しい/Temp/exiftool.zip");
    QVERIFY(DownloadUrlToFile(server.url(QStringLiteral("/download/exiftool.zip")), target));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), archive);
    file.close();

    const QString redirected = m_dir->path() + QStringLiteral("/redirected.zip");
    QVERIFY(DownloadUrlToFile(server.url(QStringLiteral("/old")), redirected));
    QCOMPARE(QFileInfo(redirected).size(), archive.size());
    // Three requests: one for the first download, then "/old" and the target it redirects to,
    // which shows that the 302 was followed.
    QCOMPARE(server.requests().size(), 3);
    QCOMPARE(server.requests().first().method, QByteArray("GET"));
}

// A server whose certificate no known authority signed is refused; the same server is accepted once its
// certificate is trusted, so the refusal comes from the verification and not from the connection.
void TestKartolinFunc::downloadVerifiesCertificates()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    const QString certificate = TestDataPath(QStringLiteral("network/localhost.crt"));
    MockHttpServer server;
    QVERIFY(server.listenTls(certificate, TestDataPath(QStringLiteral("network/localhost.key"))));
    server.setReply(QStringLiteral("/update.zip"), {200, "archive"});
    const QUrl url = server.url(QStringLiteral("/update.zip"));
    const QString target = m_dir->path() + QStringLiteral("/update.zip");

    // With only the system's authorities trusted, the self-signed server is refused and no file is
    // left behind.
    QVERIFY(!DownloadUrlToFile(url, target));
    QVERIFY(!QFileInfo::exists(target));

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificates(certificate);
    // The default TLS configuration is process-wide; it is restored before the result is checked,
    // so a failure cannot leave the extra trust in place for later tests.
    QSslConfiguration::setDefaultConfiguration(trusting);
    const bool trustedDownload = DownloadUrlToFile(url, target);
    QSslConfiguration::setDefaultConfiguration(saved);
    QVERIFY(trustedDownload);
    // Seven bytes is the length of the body "archive".
    QCOMPARE(QFileInfo(target).size(), qint64(7));
}

// For the refused row the status is never sent; refusedUrl points the request away from the
// running server.
void TestKartolinFunc::downloadFailureKeepsOldFile_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("refused");
    QTest::newRow("404") << 404 << false;
    QTest::newRow("500") << 500 << false;
    QTest::newRow("connection refused") << 0 << true;
}

void TestKartolinFunc::downloadFailureKeepsOldFile()
{
    QFETCH(int, status);
    QFETCH(bool, refused);
    MockHttpServer server;
    QVERIFY(server.listen());
    server.setReply(QStringLiteral("/file"), {status, "error page"});
    const QUrl url = refused ? MockHttpServer::refusedUrl(QStringLiteral("/file")) : server.url(QStringLiteral("/file"));

    const QString existing = writeFile(m_dir->path() + QStringLiteral("/sqlite.zip"), "previous");
    // A failed download must leave an existing file's content untouched.
    QVERIFY(!DownloadUrlToFile(url, existing));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("previous"));

    const QString fresh = m_dir->path() + QStringLiteral("/fresh.zip");
    // With no file beforehand, a failure must not create one.
    QVERIFY(!DownloadUrlToFile(url, fresh));
    QVERIFY(!QFileInfo::exists(fresh));
}

// Only status 200 means available: 204, 404 and a redirect all count as unavailable.
void TestKartolinFunc::internetAvailable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("available");
    QTest::newRow("200") << 200 << false << true;
    QTest::newRow("404") << 404 << false << false;
    QTest::newRow("redirect is not 200") << 301 << false << false;
    QTest::newRow("204") << 204 << false << false;
    QTest::newRow("connection refused") << 0 << true << false;
}

void TestKartolinFunc::internetAvailable()
{
    QFETCH(int, status);
    QFETCH(bool, refused);
    QFETCH(bool, available);
    MockHttpServer server;
    QVERIFY(server.listen());
    MockHttpServer::Reply reply{status, "<html></html>"};
    if (status == 301)
        reply.headers.append({"Location", server.url(QStringLiteral("/ok")).toEncoded()});
    server.setReply(QStringLiteral("/"), reply);
    server.setReply(QStringLiteral("/ok"), {200, "ok"});

    const QUrl probe = refused ? MockHttpServer::refusedUrl() : server.url();
    QCOMPARE(InternetAvailable(probe), available);
    if (!refused) {
        // Exactly one request, and a HEAD, so no body is asked for.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("HEAD"));
    }
}

void TestKartolinFunc::internetProbeAddressIsASetting()
{
    MockHttpServer server;
    QVERIFY(server.listen());
    server.setReply(QStringLiteral("/probe"), {200, "ok"});
    {
        IniFile ini;
        ini.writeString(IniKeys::Network, IniKeys::InternetProbeUrlKey, server.url(QStringLiteral("/probe")).toString());
    }
    // Without an argument the probe address comes from the Network setting, and the request must
    // go to "/probe".
    QVERIFY(InternetAvailable());
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().target, QStringLiteral("/probe"));
}

QTEST_MAIN(TestKartolinFunc)
#include "test_kartolinfunc.moc"
