// Version check and self-update, database provisioning and the ExifTool update, against a mock download
// site on 127.0.0.1 served over HTTPS with a test certificate that these tests trust.
#include "ArchiveMaker.h"
#include "MockHttpServer.h"
#include "TestSupport.h"

#include "base/KartolinSettings.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "maintenance/ProgramUpdate.h"
#include "maintenance/SafeArchive.h"
#include "maintenance/ToolUpdate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>

#include <memory>

#include <sys/stat.h>

// Registers ArchiveItem with Qt's meta-type system so QTest data columns can carry
// QList<ArchiveItem> values into the data-driven archive tests.
Q_DECLARE_METATYPE(ArchiveItem)

namespace {

// Gives an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one; tests that must tell the two apart use QFileInfo::exists instead.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return false;
    f.close();
    // Execute permission is added only after close, for the owner, on top of whatever permissions
    // the new file already has.
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return true;
}

// Lowercase hex, the form the manifest lines published by these tests carry, for example 64
// characters for one SHA-256.
QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Every path below a folder, relative, sorted: to show that nothing changed.
QStringList listing(const QString &folder)
{
    // Hidden and system entries are included, so a leftover dot-file or staged copy still shows
    // up. Sorting makes two listings comparable whatever order the iterator visits entries in.
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The version the program under test claims to be running; every version dialog and backup name
// below is checked against it.
const QString Running = QStringLiteral("4.9.0.001");

// A real program of this system that answers "--version" with "Kartolin <version>".
QByteArray programPrinting(const QString &version)
{
    // Every version gets the same executable bytes plus its own marker line, so each version's
    // archive has different content and a different checksum. An empty result means the fixture
    // program file is missing.
    return readAll(QStringLiteral(KARTOLIN_FAKE_PROGRAM)) + "\nFAKE-VERSION=" + version.toUtf8() + "\n";
}

// The first program header of the given type in an ELF head of this system, or -1.
qsizetype programHeaderOffset(const QByteArray &elf, quint32 type)
{
    // The ELF class byte decides the field offsets: 2 means a 64-bit head, anything else is read
    // with the 32-bit layout.
    const bool wide = elf[4] == 2;
    // Reads a 16-bit field low byte first, so this helper only reads little-endian heads
    // correctly.
    const auto half = [&elf](int at) { return int(quint8(elf[at])) | (int(quint8(elf[at + 1])) << 8); };
    qint64 table = 0;
    // Assembles the program header table offset from the top byte down: 8 bytes at offset 32 in a
    // 64-bit head, 4 bytes at offset 28 in a 32-bit one.
    for (int i = (wide ? 7 : 3); i >= 0; --i)
        table = (table << 8) | quint8(elf[(wide ? 32 : 28) + i]);
    // Entry size and entry count of the program header table, at 54 and 56 in a 64-bit head and at
    // 42 and 44 in a 32-bit one.
    const int size = half(wide ? 54 : 42);
    const int count = half(wide ? 56 : 44);
    for (int i = 0; i < count; ++i) {
        const qsizetype at = table + qsizetype(i) * size;
        // The entry type is a 4-byte little-endian word. Only the low byte is compared with type,
        // and the other three must be zero, so type 3 matches the bytes 03 00 00 00. The head must
        // hold the whole table for these reads to stay inside it.
        if (quint8(elf[at]) == type && elf[at + 1] == 0 && elf[at + 2] == 0 && elf[at + 3] == 0)
            return at;
    }
    return -1;
}

// A server that takes connections and never answers: connecting works, TLS and HTTP wait for ever.
struct SilentServer
{
    // Nothing ever calls nextPendingConnection or reads or writes. The system still completes the
    // TCP connection, so a client's TLS handshake or HTTP request can only end at its own
    // deadline.
    QTcpServer server;
    // Listens on a free port picked by the system; url() reads that port back.
    SilentServer() { server.listen(QHostAddress::LocalHost); }
    // The scheme only shapes the URL text. The same silent port serves as an https address for
    // fetches and as an http address for the internet probe.
    QUrl url(const QString &scheme, const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(server.serverPort()).arg(path));
    }
};

} // namespace

// Each test function gets a fresh program folder, scratch folder, TLS mock site and scripted
// prompt from init(), and cleanup() discards them. Only the trusted certificate set in
// initTestCase lasts across tests.
class TestUpdates : public QObject
{
    Q_OBJECT

    QSslConfiguration m_savedTls;
    // Provides the program folder the update code works on, including DatabaseFilePath and the
    // file names used below.
    std::unique_ptr<TestProgramFolder> m_folder;
    // HTTPS mock site, recreated per test, so replies and the request log never carry over between
    // tests.
    std::unique_ptr<MockHttpServer> m_site;
    // Holds downloads, built archives and extraction targets, so nothing outside the program
    // folder is touched.
    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_program; // the "running program" file of the test program folder
    // An ELF head of this system followed by text, used to show that the file on disk was or was
    // not replaced.
    QByteArray m_oldProgram;
    QByteArray m_newProgram;
    // Queued answers are consumed in the order the update code asks; asked() and texts() record
    // every dialog that was shown.
    ScriptedPrompt m_prompt;
    // Makes m_prompt the active prompt while it lives. It is recreated in init() and destroyed
    // first in cleanup().
    std::unique_ptr<ScopedPrompt> m_scopedPrompt;
    // Files handed to the restart callback, recorded instead of restarting anything.
    QStringList m_restarts;
    // Set by the hideUpgradeNotice callback, so a test can see that the notice was hidden without
    // any interface.
    bool m_noticeHidden = false;

    // The site: the program page, the download page, the archive and its manifest.
    void publish(const QString &version, const QByteArray &archive, const QByteArray &manifest,
                 const QString &archiveAddress = {})
    {
        const QString name = QStringLiteral("kartolin-%1.zip").arg(version);
        // A test passes archiveAddress to put a different link, such as a plain-HTTP one, on the
        // download page while the archive itself stays served here.
        const QString address = archiveAddress.isEmpty() ? m_site->url(QStringLiteral("/files/") + name).toString() : archiveAddress;
        // The program page carries the version inside a span with class "version" and a link to
        // the download page, the two things pageParts shows being read from a page.
        m_site->setReply(QStringLiteral("/kartolin/"),
                         {200, "<html><h1>Kartolin<span class=\"version\">" + version.toUtf8() + "</span></h1>"
                                   "<a href=\"/download/file/" + name.toUtf8() + "\">download</a></html>",
                          "text/html"});
        // The download page wraps the archive link around an image, the shape
        // ArchiveAddressFromPage is shown to accept.
        m_site->setReply(QStringLiteral("/download/file/") + name,
                         {200, "<html><p><a href=\"" + address.toUtf8() + "\"><img src=x></a></p></html>", "text/html"});
        m_site->setReply(QStringLiteral("/files/") + name, {200, archive, "application/zip"});
        // One manifest path serves every version, so publishing a second version replaces the
        // first one's checksum line.
        m_site->setReply(QStringLiteral("/files/SHA256SUMS"), {200, manifest});
    }

    // A distribution archive as the build would publish it.
    QByteArray distribution(const QByteArray &program, const QList<ArchiveItem> &extra = {})
    {
        // Laid out as a distribution: a top folder, the program with mode 0755, a database file,
        // an SQL file and an HTML template. Tests check which of these are installed and which are
        // left alone.
        QList<ArchiveItem> items{{QStringLiteral("Kartolin-new/"), {}, ArchiveItem::Folder},
                                 {QStringLiteral("Kartolin-new/kartolin"), program, ArchiveItem::File, {}, 0755},
                                 {QStringLiteral("Kartolin-new/DataBase/Kartolin.Sqlite"), "new database"},
                                 {QStringLiteral("Kartolin-new/DataBase/SQL/query.sql"), "select 2;"},
                                 {QStringLiteral("Kartolin-new/Html/map.html"), "<html>new</html>"}};
        // Extra entries go after the regular ones, for example the zip-slip entry in
        // zipSlipArchiveReplacesNothing.
        items += extra;
        // A random name per call, so a test that builds several archives does not overwrite one it
        // is still about to read.
        const QString file = m_scratch->filePath(QStringLiteral("made-%1.zip").arg(QRandomGenerator::global()->generate()));
        // This helper returns a value, so QVERIFY cannot be used here; qFatal stops the whole run
        // instead of going on with an empty archive.
        if (!MakeArchive(file, ArchiveFormat::Zip, items))
            qFatal("cannot make archive");
        return readAll(file);
    }

    void publishGood(const QString &version)
    {
        const QByteArray archive = distribution(programPrinting(version));
        // The manifest line uses the sha256sum layout (hash, two spaces, file name) and names the
        // archive exactly as publish() serves it.
        publish(version, archive, sha256Hex(archive) + "  kartolin-" + version.toUtf8() + ".zip\n");
    }

    // Callbacks only record: restart appends to m_restarts, hideUpgradeNotice sets a flag, and the
    // save dialog always answers with one fixed path whatever name it is offered.
    UpdateEnvironment environment(const QString &chosen = {})
    {
        UpdateEnvironment env;
        env.programFile = m_program;
        env.programVersion = Running;
        // The site is read from the settings when environment() is called, so setSite must come
        // before this call to take effect.
        env.site = UpdateSite::load(IniFile());
        env.downloadsFolder = m_scratch->filePath(QStringLiteral("Downloads"));
        // Without a chosen path, the save dialog answers Downloads/kartolin.zip inside the scratch
        // folder.
        const QString target = chosen.isEmpty() ? m_scratch->filePath(QStringLiteral("Downloads/kartolin.zip")) : chosen;
        env.chooseSaveFile = [target](const QString &) { return target; };
        env.restart = [this](const QString &file) { m_restarts << file; };
        env.hideUpgradeNotice = [this] { m_noticeHidden = true; };
        return env;
    }

    void setProbe(const QUrl &probe)
    {
        // The probe address is what the internet check contacts. Pointing it at a refused port
        // makes the program see no network while the mock site keeps running.
        IniFile ini;
        ini.writeString(IniKeys::Network, IniKeys::InternetProbeUrlKey, probe.toString());
    }

    // The file server address defaults to empty; plainHttpIsRefused passes a plain-HTTP one.
    void setSite(const QString &page, const QString &fileServer = {})
    {
        IniFile ini;
        ini.writeString(UpdateKeys::Section, UpdateKeys::ProgramPageUrl, page);
        ini.writeString(UpdateKeys::Section, UpdateKeys::FileServerUrl, fileServer);
    }

    // Nothing of the program folder changed: the program, no backup, the templates as they were.
    void verifyProgramUntouched(const QStringList &before)
    {
        // Entries whose relative path starts with UsersFiles are left out of both listings.
        // Everything else must match exactly, so a backup, a staged copy or a changed template
        // fails the check.
        QCOMPARE(readAll(m_program), m_oldProgram);
        QCOMPARE(listing(m_folder->path()).filter(QRegularExpression(QStringLiteral("^(?!UsersFiles)"))),
                 before.filter(QRegularExpression(QStringLiteral("^(?!UsersFiles)"))));
    }

private Q_SLOTS:
    // The test certificate is added to the process-wide default TLS configuration, so every
    // request made by the code under test trusts the mock site without further setup.
    void initTestCase()
    {
        // Without a TLS backend none of the HTTPS tests can run, so the whole class is skipped.
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        m_savedTls = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = m_savedTls;
        trusting.addCaCertificates(TestDataPath(QStringLiteral("network/localhost.crt")));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    // Restores the default TLS configuration saved in initTestCase, so the test certificate is
    // trusted only while this class runs.
    void cleanupTestCase() { QSslConfiguration::setDefaultConfiguration(m_savedTls); }

    // The mock site must be listening before setProbe and setSite, because both take its port from
    // m_site->url().
    void init()
    {
        m_folder = std::make_unique<TestProgramFolder>();
        m_scratch = std::make_unique<QTemporaryDir>();
        m_site = std::make_unique<MockHttpServer>();
        QVERIFY(m_site->listenTls(TestDataPath(QStringLiteral("network/localhost.crt")),
                                  TestDataPath(QStringLiteral("network/localhost.key"))));
        // The root path answers 200 and serves as the internet probe set at the end of init().
        m_site->setReply(QStringLiteral("/"), {200, "ok"});
        m_prompt.clear();
        m_scopedPrompt = std::make_unique<ScopedPrompt>(&m_prompt);
        m_restarts.clear();
        m_noticeHidden = false;
        // The old program looks like an ELF file of this system but only its bytes are compared,
        // never run.
        m_oldProgram = ThisSystemElfHead() + "old program";
        m_newProgram = programPrinting(QStringLiteral("4.10.0.001"));
        m_program = m_folder->file(QStringLiteral("kartolin"));
        QVERIFY(writeFile(m_program, m_oldProgram, true));
        // A template the distribution also ships (its content is replaced on update) and a user
        // file it does not ship (it must survive).
        QVERIFY(writeFile(m_folder->file(QStringLiteral("Html/map.html")), "<html>old</html>"));
        QVERIFY(writeFile(m_folder->file(QStringLiteral("Html/mine.html")), "kept"));
        setProbe(m_site->url());
        setSite(m_site->url(QStringLiteral("/kartolin/")).toString());
    }

    // The prompt scope ends first, so nothing torn down later can reach the scripted prompt. The
    // site closes before the folders are deleted.
    void cleanup()
    {
        m_scopedPrompt.reset();
        m_site.reset();
        m_folder.reset();
        m_scratch.reset();
    }

    // ---- Versions and names -------------------------------------------------------------------------

    void versionComparison_data()
    {
        // Pairs are compared part by part as numbers, so the expected result does not depend on
        // text order.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("4.10 after 4.9") << "4.10.0.001" << "4.9.0.001" << 1;
        QTest::newRow("release") << "4.5.2.001" << "4.5.1.001" << 1;
        QTest::newRow("build") << "4.5.1.002" << "4.5.1.001" << 1;
        QTest::newRow("equal") << "4.5.1.001" << "4.5.1.001" << 0;
        // Leading zeros do not count: 1 and 001 are the same build number.
        QTest::newRow("4.5.1.1 equals 4.5.1.001") << "4.5.1.1" << "4.5.1.001" << 0;
        // Missing parts count as 0, so 4.5 equals 4.5.0.000.
        QTest::newRow("missing parts are 0") << "4.5" << "4.5.0.000" << 0;
        QTest::newRow("older") << "4.4.9.999" << "4.5.0.000" << -1;
        // The parts exceed 64-bit integers (21 digits against 20), so the comparison must work on
        // the digits themselves: 100000000000000000001 is greater than 99999999999999999999.
        QTest::newRow("long numbers") << "4.100000000000000000001" << "4.99999999999999999999" << 1;
        // Text that is not a version sorts below any version, so a malformed published value never
        // triggers an update.
        QTest::newRow("not a version below any") << "latest" << "0.0.0.001" << -1;
    }
    // Each row is checked both ways round: swapping a and b must flip the sign, and IsNewerVersion
    // must agree with a positive result.
    void versionComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(CompareVersionTexts(a, b), expected);
        QCOMPARE(CompareVersionTexts(b, a), -expected);
        QCOMPARE(IsNewerVersion(a, b), expected > 0);
    }

    void emptyPublishedVersionIsNeverNewer()
    {
        QVERIFY(!IsNewerVersion(QString(), Running));
        QVERIFY(!IsNewerVersion(QStringLiteral("4.10.0.001 beta"), Running));
    }

    void backupNamesCountUp()
    {
        // The backup name is the program path followed by the running version in parentheses.
        const QString base = m_program + QStringLiteral("(4.5.1.001)");
        QCOMPARE(BackupProgramPath(m_program, QStringLiteral("4.5.1.001")), base);
        QVERIFY(writeFile(base, "1"));
        QCOMPARE(BackupProgramPath(m_program, QStringLiteral("4.5.1.001")), base + QStringLiteral("(1)"));
        QVERIFY(writeFile(base + QStringLiteral("(1)"), "2"));
        QCOMPARE(BackupProgramPath(m_program, QStringLiteral("4.5.1.001")), base + QStringLiteral("(2)"));
    }

    void pageParts()
    {
        // The link is written in upper case (A HREF), showing that tag and attribute names are
        // matched without regard to case.
        const QString page = QStringLiteral("<p>Kartolin<span class=\"version\">4.10.0.001</span> <A HREF=\"/download/file/k.zip\">");
        QCOMPARE(PublishedVersionFromPage(page), QStringLiteral("4.10.0.001"));
        // Only the file name after /download/file/ is returned, not the whole link.
        QCOMPARE(DownloadLinkFromPage(page), QStringLiteral("k.zip"));
        // Scheme, host and port of the program page are kept but its path /sw/kartolin/ is
        // dropped: the download page lives at the site root.
        QCOMPARE(DownloadPageAddress(QUrl(QStringLiteral("https://example.org:8443/sw/kartolin/")), QStringLiteral("k.zip")),
                 QUrl(QStringLiteral("https://example.org:8443/download/file/k.zip")));
        // The second argument is the file server prefix; the archive link found on the page lies
        // under it.
        QCOMPARE(ArchiveAddressFromPage(QStringLiteral("<a href=\"https://files.example.org/a/k.zip\"><img>"),
                                        QStringLiteral("https://files.example.org/")),
                 QStringLiteral("https://files.example.org/a/k.zip"));
        // The manifest is looked for as SHA256SUMS in the same folder as the archive.
        QCOMPARE(ManifestAddress(QUrl(QStringLiteral("https://files.example.org/a/k.zip"))),
                 QUrl(QStringLiteral("https://files.example.org/a/SHA256SUMS")));
    }

    // ---- Manifest, executable format, archives -------------------------------------------------------

    void manifestLines_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("expected");
        // 64 hex digits, the length of one SHA-256 in hex; two different values let a row show
        // which line was chosen.
        const QByteArray hex(64, 'a');
        const QByteArray other(64, 'b');
        QTest::newRow("sha256sum") << QByteArray(hex + "  k.zip\n") << QString::fromLatin1(hex);
        // The binary-mode star before the name and CRLF line ends are accepted; the line for x.zip
        // is skipped because only k.zip is asked for.
        QTest::newRow("binary mark, CRLF") << QByteArray(other + "  x.zip\r\n" + hex + " *k.zip\r\n") << QString::fromLatin1(hex);
        // In the openssl layout only the SHA256 line counts, whatever other digests sit around it,
        // and the upper-case hex comes back in lower case.
        QTest::newRow("openssl form, upper case")
            << QByteArray("SHA1(k.zip)= 0123\nSHA256(k.zip)= " + hex.toUpper() + "\nMD5(k.zip)= 00\n") << QString::fromLatin1(hex);
        // The name must match exactly: k.zip.old is not k.zip.
        QTest::newRow("other file only") << QByteArray(hex + "  k.zip.old\n") << QString();
        QTest::newRow("short checksum") << QByteArray("abcd  k.zip\n") << QString();
        // Two differing checksums for the same name give no answer rather than picking one.
        QTest::newRow("two lines disagree") << QByteArray(hex + "  k.zip\n" + other + "  k.zip\n") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void manifestLines()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, expected);
        // An empty optional becomes an empty QString, so the "no checksum" rows compare against
        // QString().
        const std::optional<std::string> found = safe_archive::PublishedSha256(manifest.toStdString(), "k.zip");
        QCOMPARE(found ? QString::fromStdString(*found) : QString(), expected);
    }

    void executableFormat()
    {
        const QByteArray elf = ThisSystemElfHead();
        // The running system's head serves as the reference every candidate is matched against.
        const std::string self = elf.toStdString();
        QVERIFY(safe_archive::ElfMatches(self, self));
        QByteArray otherMachine = elf;
        // Byte 18 is the low byte of the machine field; flipping one bit makes a program for
        // another machine.
        otherMachine[18] = char(otherMachine[18] ^ 0x01);
        QVERIFY(!safe_archive::ElfMatches(otherMachine.toStdString(), self));
        QByteArray otherClass = elf;
        // Byte 4 is the class byte; swapping 1 and 2 turns a 32-bit head into a 64-bit one and
        // back.
        otherClass[4] = char(otherClass[4] == 2 ? 1 : 2);
        QVERIFY(!safe_archive::ElfMatches(otherClass.toStdString(), self));
        QByteArray objectFile = elf;
        // Bytes 16 and 17 are the file type; type 1 in little-endian order marks a relocatable
        // object.
        objectFile[16] = 1; // relocatable, not a program
        objectFile[17] = 0;
        QVERIFY(!safe_archive::ElfMatches(objectFile.toStdString(), self));
        QVERIFY(!safe_archive::ElfMatches("#!/bin/sh\necho kartolin\n", self));
        QVERIFY(!safe_archive::ElfMatches("", self));
        // A bare header: identification, type and machine agree, nothing follows.
        QVERIFY(!safe_archive::ElfMatches(elf.left(20).toStdString(), self));
        // On a 64-bit head the first 64 bytes are the whole file header, so no program header
        // table follows.
        QVERIFY(!safe_archive::ElfMatches(elf.left(64).toStdString(), self));
        // Without a program interpreter (what a library has not): the interpreter's header made empty.
        const qsizetype interpreter = programHeaderOffset(elf, 3);
        QVERIFY(interpreter > 0);
        QByteArray library = elf;
        // Setting the type's low byte to 0 turns the interpreter entry into an empty one, the
        // layout a shared library has.
        library[interpreter] = 0;
        QVERIFY(!safe_archive::ElfMatches(library.toStdString(), self));
        // The interpreter's name cut off by the end of the file.
        QVERIFY(!safe_archive::ElfMatches(elf.left(interpreter + 56).toStdString(), self));
    }

    // The staged program is accepted only when it is a program of this system that runs and prints the
    // published version.
    void programFileChecks_data()
    {
        // The two checks are independent: one looks at the file format, the other runs the file
        // and reads what it prints.
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("printsVersion");
        QTest::newRow("the new program") << programPrinting(QStringLiteral("4.10.0.001")) << true << true;
        QTest::newRow("equal in numbers") << programPrinting(QStringLiteral("4.10.0.1")) << true << true;
        QTest::newRow("another version") << programPrinting(QStringLiteral("4.8.0.001")) << true << false;
        QTest::newRow("prints nothing") << readAll(QStringLiteral(KARTOLIN_FAKE_PROGRAM)) << true << false;
        QTest::newRow("20-byte ELF header") << ThisSystemElfHead().left(20) << false << false;
        // A bare head passes the format check but cannot run, so it prints nothing.
        QTest::newRow("program cut off") << ThisSystemElfHead() << true << false;
        // The path is the library's location on one Linux layout; where it is missing, readAll
        // gives an empty array and the test function skips the row.
        QTest::newRow("C library") << readAll(QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6")) << true << false;
        // A script prints the right text but is not an ELF program, so only the version check
        // passes.
        QTest::newRow("shell script") << QByteArray("#!/bin/sh\necho Kartolin 4.10.0.001\n") << false << true;
    }
    void programFileChecks()
    {
        QFETCH(QByteArray, program);
        QFETCH(bool, executable);
        QFETCH(bool, printsVersion);
        // An empty program means the fixture file was not on this system, as with the library path
        // above.
        if (program.isEmpty())
            QSKIP("no such file on this system");
        const QString file = m_scratch->filePath(QStringLiteral("candidate"));
        // Every candidate is marked executable, so a failure comes from its content, not from
        // missing permissions.
        QVERIFY(writeFile(file, program, true));
        QCOMPARE(IsExecutableForThisSystem(file), executable);
        QCOMPARE(ProgramPrintsVersion(file, QStringLiteral("4.10.0.001")), printsVersion);
    }

    void archivesUnpackWithPathsAndModes_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("zip") << int(ArchiveFormat::Zip);
        QTest::newRow("tar.gz") << int(ArchiveFormat::TarGz);
    }
    void archivesUnpackWithPathsAndModes()
    {
        QFETCH(int, format);
        const QString file = m_scratch->filePath(QStringLiteral("a"));
        // Mode 04755 carries the set-user-id bit on top of 0755; the third entry starts with "./",
        // showing that such names unpack to their plain path.
        QVERIFY(MakeArchive(file, ArchiveFormat(format),
                            {{QStringLiteral("top/"), {}, ArchiveItem::Folder},
                             {QStringLiteral("top/run"), "#!/bin/sh\n", ArchiveItem::File, {}, 04755},
                             {QStringLiteral("./top/sub/data.txt"), "data"}}));
        const QString target = m_scratch->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(target));
        const safe_archive::ArchiveResult result = safe_archive::ExtractArchive(file.toStdString(), target.toStdString());
        QVERIFY2(result.ok(), result.detail.c_str());
        // Entries are reported with the names as stored, so the folder comes first exactly as
        // "top/".
        QCOMPARE(result.entries.front(), std::string("top/"));
        QCOMPARE(readAll(target + QStringLiteral("/top/sub/data.txt")), QByteArray("data"));
        const QFileInfo run(target + QStringLiteral("/top/run"));
        // The executable bits survive extraction while the set-user-id bit, checked next, is
        // dropped.
        QVERIFY(run.isExecutable());
        struct stat status = {};
        // stat is needed because QFileInfo does not report the set-id bits.
        QCOMPARE(::stat(QFile::encodeName(run.filePath()).constData(), &status), 0);
        QVERIFY(!(status.st_mode & S_ISUID)); // no set-id bit came along
    }

    // Each archive holds one entry that would write outside the target, or a link of either kind (an
    // update archive needs none): it is refused as a whole and nothing at all is written, inside or outside.
    void unsafeArchivesAreRefused_data()
    {
        QTest::addColumn<QList<ArchiveItem>>("bad");
        // From deep/er/out, top/../../evil would land in deep/er/evil, inside the scratch folder,
        // where the listing comparison would catch it.
        QTest::newRow("dot-dot") << QList<ArchiveItem>{{QStringLiteral("top/../../evil"), "x"}};
        QTest::newRow("leading dot-dot") << QList<ArchiveItem>{{QStringLiteral("../evil"), "x"}};
        QTest::newRow("absolute") << QList<ArchiveItem>{{QStringLiteral("/tmp/kartolin-evil"), "x"}};
        QTest::newRow("link to a parent")
            << QList<ArchiveItem>{{QStringLiteral("top/link"), {}, ArchiveItem::SymLink, QStringLiteral("../../..")}};
        QTest::newRow("absolute link")
            << QList<ArchiveItem>{{QStringLiteral("top/passwd"), {}, ArchiveItem::SymLink, QStringLiteral("/etc/passwd")}};
        QTest::newRow("write through a link")
            << QList<ArchiveItem>{{QStringLiteral("top/dir"), {}, ArchiveItem::SymLink, QStringLiteral("sub")},
                                  {QStringLiteral("top/dir/file"), "x"}};
        QTest::newRow("hard link outside")
            << QList<ArchiveItem>{{QStringLiteral("top/hard"), {}, ArchiveItem::HardLink, QStringLiteral("../../etc/passwd")}};
        QTest::newRow("fifo") << QList<ArchiveItem>{{QStringLiteral("top/pipe"), {}, ArchiveItem::Fifo}};
        // Even a link that stays inside the target is refused, because no kind of link is allowed
        // at all.
        QTest::newRow("link inside")
            << QList<ArchiveItem>{{QStringLiteral("top/sub/link"), {}, ArchiveItem::SymLink, QStringLiteral("../good.txt")}};
        QTest::newRow("hard link inside")
            << QList<ArchiveItem>{{QStringLiteral("top/hard"), {}, ArchiveItem::HardLink, QStringLiteral("top/good.txt")}};
        // Each link's text stays inside on its own; together they lead to /usr/bin/env.
        QTest::newRow("links chained outside")
            << QList<ArchiveItem>{{QStringLiteral("top/a"), {}, ArchiveItem::SymLink, QStringLiteral("..")},
                                  {QStringLiteral("top/esc"), {}, ArchiveItem::SymLink, QStringLiteral("a/top/a/top/../../../..")},
                                  {QStringLiteral("top/kartolin"), {}, ArchiveItem::SymLink,
                                   QStringLiteral("a/top/a/top/a/top/a/top/a/top/a/top/a/top/a/top/../../../../../../../../../../../../../../../../usr/bin/env")}};
    }
    void unsafeArchivesAreRefused()
    {
        QFETCH(QList<ArchiveItem>, bad);
        // A folder, a subfolder and an ordinary file come before the bad entries, so the test
        // shows that even these valid entries are not written when the archive is refused.
        QList<ArchiveItem> items{{QStringLiteral("top/"), {}, ArchiveItem::Folder},
                                 {QStringLiteral("top/sub/"), {}, ArchiveItem::Folder},
                                 {QStringLiteral("top/good.txt"), "good"}};
        items += bad;
        const QString file = m_scratch->filePath(QStringLiteral("bad.tar.gz"));
        QVERIFY(MakeArchive(file, ArchiveFormat::TarGz, items));
        // Three levels deep inside scratch, so escapes one or two levels up still land where the
        // listing of the whole scratch folder sees them.
        const QString target = m_scratch->filePath(QStringLiteral("deep/er/out"));
        QVERIFY(QDir().mkpath(target));
        // The listing covers all of scratch, including the new archive, so any file written inside
        // or above the target changes it.
        const QStringList before = listing(m_scratch->path());
        const safe_archive::ArchiveResult result = safe_archive::ExtractArchive(file.toStdString(), target.toStdString());
        QCOMPARE(int(result.status), int(safe_archive::ArchiveStatus::Unsafe));
        QCOMPARE(listing(m_scratch->path()), before);
        // The absolute entry would land outside scratch, so it gets its own check.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/kartolin-evil")));
    }

    void damagedArchiveIsUnreadable()
    {
        // The first bytes are the zip signature followed by text, so the data looks like a zip
        // file but cannot be read as one.
        const QByteArray junk = "PK\x03\x04 this is not really a zip file";
        // This entry point reads a memory buffer, with no file needed.
        const safe_archive::ArchiveResult result = safe_archive::InspectArchive(junk.constData(), junk.size());
        QVERIFY(!result.ok());
    }

    // Archives that unpack to far more than they hold, or an entry over the limits: refused before
    // anything is written.
    void oversizedArchivesAreRefused_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QList<ArchiveItem>>("items");
        QTest::addColumn<quint64>("maxEntry");
        QTest::addColumn<quint64>("maxTotal");
        QTest::addColumn<quint64>("maxEntries");
        // 24 MB of one byte; the per-entry and total limits in these rows are 2^40, so only the
        // ratio limit can refuse them.
        const QByteArray zeros(24 * 1024 * 1024, '\0');
        const ArchiveItem folder{QStringLiteral("top/"), {}, ArchiveItem::Folder};
        const quint64 big = 1ULL << 40;
        // 24 MB of zeros pack into some 25 KB: a ratio no update archive has.
        QTest::newRow("zip bomb") << int(ArchiveFormat::Zip) << QList<ArchiveItem>{folder, {QStringLiteral("top/zeros"), zeros}}
                                  << big << big << quint64(100000);
        QTest::newRow("tar.gz bomb") << int(ArchiveFormat::TarGz) << QList<ArchiveItem>{folder, {QStringLiteral("top/zeros"), zeros}}
                                     << big << big << quint64(100000);
        // Random bytes hardly compress, so the rows that use them trip the size limits and not the
        // ratio.
        const QByteArray random = [] {
            QByteArray data(300 * 1024, Qt::Uninitialized);
            // A fixed seed makes the data the same on every run; the buffer is filled as 32-bit
            // words, 300*1024/4 of them.
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
            return data;
        }();
        // One 300 KB entry against a 256 KB per-entry limit.
        QTest::newRow("entry over the limit") << int(ArchiveFormat::Zip) << QList<ArchiveItem>{folder, {QStringLiteral("top/big"), random}}
                                              << quint64(256 * 1024) << big << quint64(100000);
        // Two 300 KB entries give 600 KB against a 500 KB total limit, while each entry alone is
        // within the defaults.
        QTest::newRow("total over the limit")
            << int(ArchiveFormat::TarGz)
            << QList<ArchiveItem>{folder, {QStringLiteral("top/a"), random}, {QStringLiteral("top/b"), random}}
            << big << quint64(500 * 1024) << quint64(100000);
        // The folder counts too: four entries against a limit of 3.
        QTest::newRow("too many entries")
            << int(ArchiveFormat::Zip)
            << QList<ArchiveItem>{folder, {QStringLiteral("top/a"), "a"}, {QStringLiteral("top/b"), "b"}, {QStringLiteral("top/c"), "c"}}
            << big << big << quint64(3);
    }
    void oversizedArchivesAreRefused()
    {
        QFETCH(int, format);
        QFETCH(QList<ArchiveItem>, items);
        QFETCH(quint64, maxEntry);
        QFETCH(quint64, maxTotal);
        QFETCH(quint64, maxEntries);
        const QString file = m_scratch->filePath(QStringLiteral("big.archive"));
        QVERIFY(MakeArchive(file, ArchiveFormat(format), items));
        safe_archive::ArchiveLimits limits;
        limits.maxEntryBytes = maxEntry;
        limits.maxTotalBytes = maxTotal;
        limits.maxEntries = maxEntries;
        const QString target = m_scratch->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(target));
        const safe_archive::ArchiveResult result = safe_archive::ExtractArchive(file.toStdString(), target.toStdString(), limits);
        QCOMPARE(int(result.status), int(safe_archive::ArchiveStatus::Unsafe));
        // Nothing is written before refusal: the target stays empty, not partly filled.
        QVERIFY(listing(target).isEmpty());
        // The same entries within the limits unpack.
        safe_archive::ArchiveLimits loose;
        // The entry count keeps its default, so only the byte and ratio limits are loosened; the
        // same target, still empty, receives the entries this time.
        loose.maxEntryBytes = loose.maxTotalBytes = loose.maxRatio = 1ULL << 40;
        QVERIFY(safe_archive::ExtractArchive(file.toStdString(), target.toStdString(), loose).ok());
    }

    // A sparse 2 GB file packs into a few KB of tar.gz (GNU tar --sparse); written out, its holes would be
    // real disk space.
    void sparseEntryIsRefused()
    {
        const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
        if (tar.isEmpty())
            QSKIP("no tar");
        const QString source = m_scratch->filePath(QStringLiteral("src"));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/top")));
        QFile sparse(source + QStringLiteral("/top/sparse"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.write("start") == 5);
        // After five real bytes the file is grown to 2 GiB without writing, so the rest is a hole
        // on file systems that support them.
        QVERIFY(sparse.resize(2LL * 1024 * 1024 * 1024));
        sparse.close();
        const QString file = m_scratch->filePath(QStringLiteral("sparse.tar.gz"));
        QProcess pack;
        pack.setWorkingDirectory(source);
        pack.start(tar, {QStringLiteral("--sparse"), QStringLiteral("-czf"), file, QStringLiteral("top")});
        // The two-minute wait allows tar to scan the whole 2 GiB file.
        QVERIFY(pack.waitForFinished(120000) && pack.exitCode() == 0);
        // The source is removed at once so the large file does not stay on disk.
        QVERIFY(QFile::remove(sparse.fileName()));
        // Staying under 1 MB shows that tar really stored the file as sparse; otherwise the test
        // would not exercise the sparse case.
        QVERIFY(QFileInfo(file).size() < 1024 * 1024);

        const QString target = m_scratch->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(target));
        const safe_archive::ArchiveResult result = safe_archive::ExtractArchive(file.toStdString(), target.toStdString());
        QCOMPARE(int(result.status), int(safe_archive::ArchiveStatus::Unsafe));
        // The refusal names the sparse entry as its reason, so this case cannot pass on some other
        // limit by chance.
        QVERIFY2(QString::fromStdString(result.detail).contains(QStringLiteral("sparse")), result.detail.c_str());
        QVERIFY(listing(target).isEmpty());
    }

    // ---- Limits of the requests -----------------------------------------------------------------------

    // A body without end stops at the size limit; a server that never answers at the deadline. Either
    // way the request fails and nothing is kept.
    void requestsHaveSizeAndTimeLimits_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("endless body") << "endless";
        QTest::newRow("announced too large") << "announced";
        QTest::newRow("never answers") << "silent";
    }
    void requestsHaveSizeAndTimeLimits()
    {
        QFETCH(QString, server);
        // A byte limit and a time limit, with 1500 as the short deadline, so the silent case fails
        // quickly instead of waiting for the normal one.
        const TransferLimits shortLimits{2 * 1024 * 1024, 1500};
        // 64 KB is far under every limit here, so in the announced case only the announced length
        // can make the request fail.
        MockHttpServer::Reply reply{200, QByteArray(64 * 1024, 'x')};
        if (server == QLatin1String("endless"))
            reply.sending = MockHttpServer::Reply::Sending::Endless;
        else
            reply.announcedLength = 1LL << 40;
        m_site->setReply(QStringLiteral("/big"), reply);
        SilentServer silent;
        const bool isSilent = server == QLatin1String("silent");
        const QUrl https = isSilent ? silent.url(QStringLiteral("https"), QStringLiteral("/big")) : m_site->url(QStringLiteral("/big"));
        // For the silent server the internet check contacts the same unanswering port over plain
        // HTTP.
        const QUrl probe = isSilent ? silent.url(QStringLiteral("http")) : https;

        // The page fetch with its own limits (4 MB): the endless body stops there.
        QVERIFY(!FetchHttps(https, isSilent ? shortLimits : NetworkLimits::Page));
        const QString file = m_scratch->filePath(QStringLiteral("download/big"));
        // The download deadline is short only for the silent server; 600000 lets the endless body
        // reach the 8 MB limit instead.
        QVERIFY(!DownloadUrlToFile(https, file, {8 * 1024 * 1024, isSilent ? 1500 : 600000}));
        QVERIFY(!QFileInfo::exists(file));
        // No partial or temporary file stays in the download folder either.
        QVERIFY(listing(m_scratch->filePath(QStringLiteral("download"))).isEmpty());
        if (isSilent)
            QVERIFY(!InternetAvailable(probe, shortLimits));

        // Without waiting, the same.
        QObject context;
        // The outer optional is set once the callback runs and the inner one is empty on failure,
        // so "not answered yet" and "failed" stay apart.
        std::optional<std::optional<QByteArray>> answer;
        FetchHttpsLater(https, &context, [&answer](const std::optional<QByteArray> &body) { answer = body; },
                        isSilent ? shortLimits : NetworkLimits::Page);
        // Events are processed while waiting, which the deferred fetch needs to make progress; 120
        // s covers both the short deadline and the page limit.
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 120000);
        QVERIFY(!answer->has_value());
    }

    // ---- The command against the mock site -------------------------------------------------------------

    void newerVersionUpdatesReplacesAndRestarts()
    {
        publishGood(QStringLiteral("4.10.0.001"));
        // Prompt answers are consumed in order: this one for the update question, the next for the
        // restart question.
        m_prompt.answerChoice(0); // "Download＋更新"
        m_prompt.answer(PromptButton::Yes);
        ActionDownloadNewVer(environment());

        QCOMPARE(m_prompt.asked().size(), 2);
        QCOMPARE(m_prompt.asked().at(0).text,
                 QStringLiteral("お使いのバージョンは 4.9.0.001 です。\r\n新しいバージョン 4.10.0.001が公開されています。\r\n\r\n更新をしますか。"));
        // The choice order fixes the meaning of the indexes used in the other tests: 0 updates, 1
        // cancels, 2 only downloads.
        QCOMPARE(m_prompt.asked().at(0).captions, QStringList({"Download＋更新", "中止", "Download only"}));
        QCOMPARE(m_prompt.asked().at(1).text,
                 QStringLiteral("プログラムを更新しました。\r\n次回から Ver.4.10.0.001 が起動します。\r\n\r\nすぐにプログラムを再起動しますか？"));
        QCOMPARE(readAll(m_program), m_newProgram);
        QVERIFY(QFileInfo(m_program).isExecutable());
        // The backup takes the running version's name, as in backupNamesCountUp.
        QCOMPARE(readAll(m_program + QStringLiteral("(4.9.0.001)")), m_oldProgram);
        QCOMPARE(readAll(m_folder->file(QStringLiteral("Html/map.html"))), QByteArray("<html>new</html>"));
        // A user file the distribution does not ship stays as it was, while the shipped template
        // above is overwritten.
        QCOMPARE(readAll(m_folder->file(QStringLiteral("Html/mine.html"))), QByteArray("kept"));
        QCOMPARE(readAll(m_folder->file(QStringLiteral("DataBase/SQL/query.sql"))), QByteArray("select 2;"));
        // The database file is not replaced, even though the archive carries one.
        QVERIFY(readAll(DatabaseFilePath()) != QByteArray("new database")); // the database is not touched
        QCOMPARE(m_restarts, QStringList({m_folder->file(QStringLiteral("PrgReboot.sh"))}));
        // The restart script holds the program path in single quotes, as encoded file-name bytes.
        QCOMPARE(readAll(m_restarts.first()).trimmed(), QByteArray("'" + QFile::encodeName(m_program) + "'"));
        // The staged copy, named after the new version with ".new" added, is removed once it has
        // replaced the program.
        QVERIFY(!QFileInfo::exists(m_program + QStringLiteral("(4.10.0.001).new")));
    }

    void secondUpdateOfOneVersionKeepsBothBackups()
    {
        publishGood(QStringLiteral("4.10.0.001"));
        // An earlier backup already holds the running version's name, so the new backup must take
        // the "(1)" name.
        QVERIFY(writeFile(m_program + QStringLiteral("(4.9.0.001)"), "earlier backup"));
        m_prompt.answerChoice(0);
        // Declining the restart hides the upgrade notice and restarts nothing.
        m_prompt.answer(PromptButton::No);
        ActionDownloadNewVer(environment());
        QCOMPARE(readAll(m_program + QStringLiteral("(4.9.0.001)")), QByteArray("earlier backup"));
        QCOMPARE(readAll(m_program + QStringLiteral("(4.9.0.001)(1)")), m_oldProgram);
        QVERIFY(m_noticeHidden);
        QVERIFY(m_restarts.isEmpty());
    }

    void downloadOnlyKeepsTheProgram()
    {
        publishGood(QStringLiteral("4.10.0.001"));
        const QStringList before = listing(m_folder->path());
        m_prompt.answerChoice(2); // "Download only"
        const QString chosen = m_scratch->filePath(QStringLiteral("Downloads/saved.zip"));
        ActionDownloadNewVer(environment(chosen));
        // The last message reports the download; the program folder, checked next, must be
        // unchanged.
        QCOMPARE(m_prompt.texts().last(), UpdateText::Downloaded);
        QVERIFY(QFileInfo(chosen).isFile());
        verifyProgramUntouched(before);
    }

    void cancelledSaveDialogFails()
    {
        publishGood(QStringLiteral("4.10.0.001"));
        UpdateEnvironment env = environment();
        // An empty path from the save dialog counts as a failed download and update, and nothing
        // is replaced.
        env.chooseSaveFile = [](const QString &) { return QString(); };
        m_prompt.answerChoice(0);
        ActionDownloadNewVer(env);
        QCOMPARE(m_prompt.texts().last(), UpdateText::DownloadUpdateFailed);
        QCOMPARE(readAll(m_program), m_oldProgram);
    }

    void sameOrOlderVersionOffersOnlyTheDownload_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("text");
        QTest::newRow("equal") << "4.9.0.001" << "公開バージョンは、お使いのバージョンと同じ 4.9.0.001 です。";
        // Compared as text, "4.9.0.1" sorted after "4.9.0.001" and looked newer; as numbers they are equal.
        QTest::newRow("equal in numbers") << "4.9.0.1" << "公開バージョンは、お使いのバージョンと同じ 4.9.0.001 です。";
        QTest::newRow("older") << "4.8.12.001"
                               << "お使いのバージョンは、4.9.0.001 です。\r\n公開バージョンは、お使いのバージョンより古い 4.8.12.001 です。\r\n更新の必要はありません。";
        // As text "4.10" sorted before "4.9"; as numbers it is newer, so this is the update dialog.
        QTest::newRow("4.10 is not older") << "4.10.0.001"
                                           << "お使いのバージョンは 4.9.0.001 です。\r\n新しいバージョン 4.10.0.001が公開されています。\r\n\r\n更新をしますか。";
    }
    void sameOrOlderVersionOffersOnlyTheDownload()
    {
        QFETCH(QString, published);
        QFETCH(QString, text);
        publishGood(published);
        // Index 1 means different things in the two dialogs: cancel in the update dialog, and
        // Download in the same-or-older dialog, whose buttons are close and Download.
        m_prompt.answerChoice(1); // "Download" / "中止"
        const QString chosen = m_scratch->filePath(QStringLiteral("Downloads/again.zip"));
        ActionDownloadNewVer(environment(chosen));
        QCOMPARE(m_prompt.texts().first(), text);
        QCOMPARE(readAll(m_program), m_oldProgram);
        // IsNewerVersion picks which dialog the row led to, so the 4.10 row expects no saved file
        // while the others expect one.
        if (IsNewerVersion(published, Running)) {
            QVERIFY(!QFileInfo::exists(chosen)); // "中止"
        } else {
            QCOMPARE(m_prompt.asked().first().captions, QStringList({"閉じる", "Download"}));
            QVERIFY(QFileInfo(chosen).isFile());
        }
    }

    void checksumMismatchReplacesNothing()
    {
        const QByteArray archive = distribution(m_newProgram);
        // The manifest carries the hash of other data, so the downloaded archive cannot match it.
        publish(QStringLiteral("4.10.0.001"), archive, sha256Hex("something else") + "  kartolin-4.10.0.001.zip\n");
        const QStringList before = listing(m_folder->path());
        m_prompt.answerChoice(0);
        const QString chosen = m_scratch->filePath(QStringLiteral("Downloads/k.zip"));
        ActionDownloadNewVer(environment(chosen));
        // The first text is the update question; the two after it are the checksum error and the
        // overall failure.
        QCOMPARE(m_prompt.texts().mid(1), QStringList({UpdateText::ChecksumMismatch, UpdateText::DownloadUpdateFailed}));
        // The mismatched download is deleted, not left at the chosen path.
        QVERIFY(listing(m_scratch->filePath(QStringLiteral("Downloads"))).isEmpty());
        verifyProgramUntouched(before);
    }

    void missingChecksumReplacesNothing()
    {
        const QByteArray archive = distribution(m_newProgram);
        // The archive's hash is right but listed under another name, so no checksum is found for
        // it.
        publish(QStringLiteral("4.10.0.001"), archive, sha256Hex(archive) + "  another.zip\n");
        const QStringList before = listing(m_folder->path());
        m_prompt.answerChoice(0);
        ActionDownloadNewVer(environment());
        QCOMPARE(m_prompt.texts().mid(1), QStringList({UpdateText::NoChecksum, UpdateText::DownloadUpdateFailed}));
        verifyProgramUntouched(before);
    }

    void zipSlipArchiveReplacesNothing()
    {
        // The extra entry climbs out of the unpack folder to the program's own name, so a careless
        // extraction would overwrite the program.
        const QByteArray archive = distribution(m_newProgram, {{QStringLiteral("Kartolin-new/../../../kartolin"), "evil"}});
        publish(QStringLiteral("4.10.0.001"), archive, sha256Hex(archive) + "  kartolin-4.10.0.001.zip\n");
        const QStringList before = listing(m_folder->path());
        m_prompt.answerChoice(0);
        ActionDownloadNewVer(environment());
        QCOMPARE(m_prompt.texts().size(), 3);
        // The unsafe-archive message is compared only by its start, since further text may follow
        // it.
        QVERIFY(m_prompt.texts().at(1).startsWith(UpdateText::UnsafeArchive));
        QCOMPARE(m_prompt.texts().at(2), UpdateText::UpdateFailed);
        verifyProgramUntouched(before);
    }

    // The archive's program is not a program of this system that runs as the published version: nothing
    // is replaced, and no staged copy stays behind.
    void nonExecutableProgramReplacesNothing_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::newRow("shell script") << QByteArray("#!/bin/sh\necho not a program\n");
        QTest::newRow("20-byte ELF header") << ThisSystemElfHead().left(20);
        QTest::newRow("C library") << readAll(QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6"));
        // A working program that prints the wrong version is refused like the files that do not
        // run.
        QTest::newRow("another version") << programPrinting(QStringLiteral("4.8.0.001"));
    }
    void nonExecutableProgramReplacesNothing()
    {
        QFETCH(QByteArray, program);
        // Skips the library row where that file does not exist on this system.
        if (program.isEmpty())
            QSKIP("no such file on this system");
        const QByteArray archive = distribution(program);
        publish(QStringLiteral("4.10.0.001"), archive, sha256Hex(archive) + "  kartolin-4.10.0.001.zip\n");
        const QStringList before = listing(m_folder->path());
        m_prompt.answerChoice(0);
        ActionDownloadNewVer(environment());
        QCOMPARE(m_prompt.texts().mid(1), QStringList({UpdateText::NotExecutable, UpdateText::UpdateFailed}));
        verifyProgramUntouched(before);
    }

    // An installed program folder is left to the package manager: nothing is replaced.
    void installedProgramIsNotReplaced()
    {
        // The archive is written locally, because this test calls the replacement step directly
        // without any download.
        const QString archive = m_scratch->filePath(QStringLiteral("kartolin-4.10.0.001.zip"));
        QVERIFY(writeFile(archive, distribution(m_newProgram)));
        // The marker file in the program folder is what makes the replacement refuse.
        QVERIFY(writeFile(m_folder->file(InstalledMarkerName), "installed"));
        const QStringList before = listing(m_folder->path());
        // The running and published versions are passed as the dialogs would pass them.
        const UpdateOutcome outcome = ReplaceProgramFromArchive(archive, m_program, Running, QStringLiteral("4.10.0.001"));
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.message, UpdateText::InstalledProgram);
        verifyProgramUntouched(before);
    }

    void downloadBrokenOffPartWayLeavesNothing()
    {
        publishGood(QStringLiteral("4.10.0.001"));
        // Only the first 100 bytes of the archive are sent while 100000 are announced, so the
        // connection ends part way through.
        MockHttpServer::Reply cut{200, distribution(m_newProgram).left(100), "application/zip"};
        cut.announcedLength = 100000;
        m_site->setReply(QStringLiteral("/files/kartolin-4.10.0.001.zip"), cut);
        const QStringList before = listing(m_folder->path());
        m_prompt.answerChoice(0);
        ActionDownloadNewVer(environment());
        QCOMPARE(m_prompt.texts().mid(1), QStringList({UpdateText::DownloadFailed, UpdateText::DownloadUpdateFailed}));
        // The partial download is deleted, not kept in Downloads.
        QVERIFY(listing(m_scratch->filePath(QStringLiteral("Downloads"))).isEmpty());
        verifyProgramUntouched(before);
    }

    void plainHttpIsRefused()
    {
        // The archive address on the download page is plain HTTP.
        const QByteArray archive = distribution(m_newProgram);
        // Same host and port as the HTTPS site but with the http scheme, so only the scheme
        // differs.
        const QString http = QStringLiteral("http://127.0.0.1:%1/").arg(m_site->url().port());
        publish(QStringLiteral("4.10.0.001"), archive, sha256Hex(archive) + "  kartolin-4.10.0.001.zip\n",
                http + QStringLiteral("files/kartolin-4.10.0.001.zip"));
        // The file server prefix is also set to plain HTTP, so the plain link on the page matches
        // it and is refused for its scheme.
        setSite(m_site->url(QStringLiteral("/kartolin/")).toString(), http);
        m_prompt.answerChoice(0);
        ActionDownloadNewVer(environment());
        QCOMPARE(m_prompt.texts().mid(1), QStringList({UpdateText::NotHttps, UpdateText::DownloadUpdateFailed}));
        QCOMPARE(readAll(m_program), m_oldProgram);

        // The program page itself.
        m_prompt.clear();
        setSite(http + QStringLiteral("kartolin/"));
        ActionDownloadNewVer(environment());
        // Refused before any dialog: the only text is the HTTPS error.
        QCOMPARE(m_prompt.texts(), QStringList({UpdateText::NotHttps}));
        // The start-up check reports no version for a plain-HTTP page.
        QCOMPARE(LatestPublishedVersion(UpdateSite::load(IniFile())), QString());
    }

    void noNetwork()
    {
        publishGood(QStringLiteral("4.10.0.001"));
        // The probe fails, so neither the command nor the start-up check may contact the site.
        setProbe(MockHttpServer::refusedUrl());
        ActionDownloadNewVer(environment());
        QCOMPARE(m_prompt.texts(), QStringList({UpdateText::NoInternet}));
        m_prompt.clear();
        // The start-up check gives no version and shows the same no-internet message.
        QCOMPARE(LatestPublishedVersion(UpdateSite::load(IniFile())), QString());
        QCOMPARE(m_prompt.texts(), QStringList({UpdateText::NoInternet}));
        // Nothing reaches the mock site, not even the program page.
        QVERIFY(m_site->requests().isEmpty());
    }

    void noSiteSet()
    {
        // An empty program page address means no site is configured.
        setSite(QString());
        QCOMPARE(LatestPublishedVersion(UpdateSite::load(IniFile())), QString());
        // The start-up check stays silent, while the command, run next, explains that no site is
        // set.
        QVERIFY(m_prompt.asked().isEmpty()); // the start-up check stays silent
        ActionDownloadNewVer(environment());
        QCOMPARE(m_prompt.texts(), QStringList({UpdateText::NoSite}));
        QVERIFY(m_site->requests().isEmpty());
    }

    void publishedVersionAtStart()
    {
        publishGood(QStringLiteral("4.10.0.001"));
        QCOMPARE(LatestPublishedVersion(UpdateSite::load(IniFile())), QStringLiteral("4.10.0.001"));
        QVERIFY(m_prompt.asked().isEmpty());
        // A page without the version span gives no published version; the command then says so
        // instead of offering a download.
        m_site->setReply(QStringLiteral("/kartolin/"), {200, "<html>no version here</html>"});
        QCOMPARE(LatestPublishedVersion(UpdateSite::load(IniFile())), QString());
        ActionDownloadNewVer(environment());
        QCOMPARE(m_prompt.texts(), QStringList({UpdateText::NoPublishedVersion}));
    }

    // ---- First start without a database file ------------------------------------------------------------

    void missingDatabaseFileIsProvisioned()
    {
        publishGood(QStringLiteral("4.10.0.001"));
        // The provisioning step fetches the published distribution and installs only its database
        // file.
        QVERIFY(QFile::remove(DatabaseFilePath()));
        QVERIFY(ActionSqliteSet(UpdateSite::load(IniFile())));
        QCOMPARE(readAll(DatabaseFilePath()), QByteArray("new database"));
        // Provisioning does not touch the program and shows no dialog.
        QCOMPARE(readAll(m_program), m_oldProgram);
        QVERIFY(m_prompt.asked().isEmpty());

        // A tampered archive provisions nothing.
        QVERIFY(QFile::remove(DatabaseFilePath()));
        const QByteArray archive = distribution(m_newProgram);
        // Bytes appended to the archive change its hash while the manifest still carries the
        // original one.
        publish(QStringLiteral("4.10.0.001"), archive + "tampered", sha256Hex(archive) + "  kartolin-4.10.0.001.zip\n");
        QVERIFY(!ActionSqliteSet(UpdateSite::load(IniFile())));
        // No database file appears when the check fails.
        QVERIFY(!QFileInfo::exists(DatabaseFilePath()));
        QCOMPARE(m_prompt.texts(), QStringList({UpdateText::ChecksumMismatch}));
    }

    // ---- ExifTool -----------------------------------------------------------------------------------------

    void exifToolUpdateInstallsAndIsUsed()
    {
        const QString site = m_site->url(QStringLiteral("/exiftool/")).toString();
        // Builds a tar.gz named after the version with an exiftool script that prints "printed",
        // and publishes a ver.txt with the version, the archive and an openssl-style checksum
        // list. goodSum false lists the hash of other data.
        const auto publishExifTool = [this](const QByteArray &version, const QByteArray &printed, bool goodSum) {
            const QString dir = QStringLiteral("Image-ExifTool-") + QString::fromUtf8(version);
            const QString file = m_scratch->filePath(dir + QStringLiteral(".tar.gz"));
            QVERIFY(MakeArchive(file, ArchiveFormat::TarGz,
                                {{dir + QStringLiteral("/"), {}, ArchiveItem::Folder},
                                 {dir + QStringLiteral("/exiftool"), "#!/bin/sh\necho " + printed + "\n", ArchiveItem::File, {}, 0755},
                                 {dir + QStringLiteral("/lib/Image/ExifTool.pm"), "1;\n"}}));
            const QByteArray archive = readAll(file);
            m_site->setReply(QStringLiteral("/exiftool/ver.txt"), {200, version + "\n"});
            m_site->setReply(QStringLiteral("/exiftool/") + dir + QStringLiteral(".tar.gz"), {200, archive});
            m_site->setReply(QStringLiteral("/exiftool/checksums.txt"),
                             {200, "SHA1(" + dir.toUtf8() + ".tar.gz)= 00\nSHA256(" + dir.toUtf8() + ".tar.gz)= "
                                       + (goodSum ? sha256Hex(archive) : sha256Hex("x")) + "\n"});
        };
        // The copy installed into the program folder, which ExifToolPath is expected to prefer.
        const QString ownExifTool = m_folder->file(QStringLiteral("exiftool_files/exiftool"));

        publishExifTool("13.50", "13.50", true);
        ActionDownLoardExifTool3(QUrl(site));
        // One confirmation, then the success message.
        QCOMPARE(m_prompt.texts(), QStringList({UpdateText::ExifToolConfirm, UpdateText::ToolUpdated}));
        QCOMPARE(ExifToolPath(), ownExifTool);
        QCOMPARE(ExifToolVersionOf(ExifToolPath()), QStringLiteral("13.50"));
        QVERIFY(ExifToolVersionReport().contains(QStringLiteral("ExifTool バージョン 13.50\r\nプログラムフォルダーの ExifTool を使用しています。")));
        QVERIFY(QFileInfo::exists(m_folder->file(QStringLiteral("exiftool_files/lib/Image/ExifTool.pm"))));
        // The Temp work folder holds nothing named exiftool once the install is done.
        QCOMPARE(listing(UserWorkFile(QStringLiteral("Temp"))).filter(QStringLiteral("exiftool")), QStringList());

        // A newer one replaces it.
        m_prompt.clear();
        publishExifTool("13.51", "13.51", true);
        ActionDownLoardExifTool3(QUrl(site));
        QCOMPARE(m_prompt.texts().last(), UpdateText::ToolUpdated);
        QCOMPARE(ExifToolVersionOf(ExifToolPath()), QStringLiteral("13.51"));

        // Failed updates leave it working: a tampered archive, a distribution that does not run as published,
        // a download that breaks off.
        m_prompt.clear();
        publishExifTool("13.52", "13.52", false);
        ActionDownLoardExifTool3(QUrl(site));
        QCOMPARE(m_prompt.texts().last(), UpdateText::ChecksumMismatch);
        m_prompt.clear();
        // The archive is sound and its checksum right, but its script prints "broken", not the
        // published version, so it is refused.
        publishExifTool("13.53", "broken", true);
        ActionDownLoardExifTool3(QUrl(site));
        QCOMPARE(m_prompt.texts().last(), UpdateText::ToolUpdateFailed);
        m_prompt.clear();
        publishExifTool("13.54", "13.54", true);
        // A gzip signature and a few bytes against 50000 announced, so the download breaks off.
        MockHttpServer::Reply cut{200, "\x1f\x8b partial", "application/gzip"};
        cut.announcedLength = 50000;
        m_site->setReply(QStringLiteral("/exiftool/Image-ExifTool-13.54.tar.gz"), cut);
        ActionDownLoardExifTool3(QUrl(site));
        // The failure message is the archive URL followed by a fixed suffix.
        QCOMPARE(m_prompt.texts().last(), m_site->url(QStringLiteral("/exiftool/Image-ExifTool-13.54.tar.gz")).toString() + QStringLiteral(" 失敗しました。"));
        // After all three failures the 13.51 installation still answers.
        QCOMPARE(ExifToolVersionOf(ExifToolPath()), QStringLiteral("13.51"));
        // No sibling folder beginning with exiftool_files (a staged or old copy) is left in the
        // program folder.
        QCOMPARE(listing(m_folder->path()).filter(QRegularExpression(QStringLiteral("^exiftool_files[^/]"))), QStringList());
    }

    void exifToolUpdateWithoutNetworkOrConsent()
    {
        setProbe(MockHttpServer::refusedUrl());
        ActionDownLoardExifTool3(m_site->url(QStringLiteral("/exiftool/")));
        QCOMPARE(m_prompt.texts(), QStringList({UpdateText::NoInternet}));
        m_prompt.clear();
        setProbe(m_site->url());
        // Cancel at the confirmation stops the update before anything is fetched from the ExifTool
        // address.
        m_prompt.answer(PromptButton::Cancel);
        ActionDownLoardExifTool3(m_site->url(QStringLiteral("/exiftool/")));
        QCOMPARE(m_prompt.texts(), QStringList({UpdateText::ExifToolConfirm}));
        // One request in all: the internet probe that came before the confirmation.
        QCOMPARE(m_site->requests().size(), 1); // the internet check only
        m_prompt.clear();
        // A 404 for ver.txt is reported as an unreachable address.
        m_site->setReply(QStringLiteral("/exiftool/ver.txt"), {404, "gone"});
        ActionDownLoardExifTool3(m_site->url(QStringLiteral("/exiftool/")));
        QCOMPARE(m_prompt.texts().last(), UpdateText::UrlUnreachable);
    }

    void systemExifToolIsReportedWhenNoneIsInstalled()
    {
        // Skips where no exiftool answers from PATH.
        if (ExifToolVersionOf(QStringLiteral("exiftool")).isEmpty())
            QSKIP("no exiftool on PATH");
        // With no copy in the fresh program folder, the bare command name is used.
        QCOMPARE(ExifToolPath(), QStringLiteral("exiftool"));
        QVERIFY(ExifToolVersionReport().contains(QStringLiteral("システムの ExifTool を使用しています。")));
    }

    void sqliteReportNamesTheVersion()
    {
        QVERIFY(SqliteVersionReport().startsWith(QStringLiteral("お使いの SQLite のバージョンは 3.")));
        QVERIFY(SqliteVersionReport().contains(QStringLiteral("パッケージ管理")));
    }
};

// A core application without a GUI, whose event loop the network requests and QTRY waits run on;
// the moc include is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUpdates)
#include "test_updates.moc"
