// The installed program: `cmake --install` into a temporary prefix, writable (as for root) and then made
// read-only, whose kartolin-cli and rotaq_cui then work with the user's files under $XDG_DATA_HOME and
// write nothing into the prefix; the
// desktop entry passes desktop-file-validate; the Debian package lists its dependencies and, unpacked,
// gives working programs. Nothing is installed into the system.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <unistd.h>

using namespace geofixtures;

namespace {

using Run = ProgramRun;

// Runs a program without the test's program-folder variable, so that it finds its folder by itself.
Run runProgram(const QString &program, const QStringList &args, const QString &xdgDataHome = {},
               const QString &workingDir = {})
{
    QMap<QString, QString> environment{{QStringLiteral("KARTOLIN_PROGRAM_DIR"), QString()}};
    if (!xdgDataHome.isEmpty())
        environment.insert(QStringLiteral("XDG_DATA_HOME"), xdgDataHome);
    return RunProgram(program, args, environment, workingDir, 600000);
}

QString buildFolder() { return QFileInfo(qEnvironmentVariable("KARTOLIN_PROGRAM_DIR")).absolutePath(); }
QString rotaqFixture()
{
    return QFileInfo(qEnvironmentVariable("KARTOLIN_TEST_DATA") + QStringLiteral("/../../jpegrot/fuzz/corpus/444_24x8.jpg"))
        .absoluteFilePath();
}

// Path, type and content hash of everything below the folder (links as their targets' texts).
QMap<QString, QByteArray> fingerprint(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink()) {
            entries.insert(path, "link " + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            entries.insert(path, "dir");
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            entries.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
        }
    }
    return entries;
}

// A photo folder and a track for `analyze`: one photo between two track points.
bool makeGeotagFixture(const QString &folder, const QString &gpx)
{
    return MakePhotos(folder, {{QStringLiteral("a.jpg"), QStringLiteral("2018:07:11 10:00:30"), {}, {}, {}, {}}})
           && WriteGpx(gpx, {{Utc("2018-07-11 01:00:00"), 35.0, 139.0, 10.0},
                             {Utc("2018-07-11 01:01:00"), 35.5, 139.25, 20.0}});
}

const QString PlannedRow =
    QStringLiteral("a.jpg,2018-07-11 10:00:30,2018-07-11 10:00:30,2018-07-11 10:00:00,2018-07-11 10:01:00,60,"
                   "2018-07-11 10:00:00,30,1,35.25,139.125,15\n");

// Makes a folder tree read-only for the running user while it lives. The superuser writes whatever the
// modes say, so for it the files and folders are made immutable (links carry no attributes).
class ReadOnlyTree
{
public:
    explicit ReadOnlyTree(const QString &folder) : m_folder(folder) { m_ok = apply(true); }
    ~ReadOnlyTree() { apply(false); }
    ReadOnlyTree(const ReadOnlyTree &) = delete;
    ReadOnlyTree &operator=(const ReadOnlyTree &) = delete;
    bool ok() const { return m_ok; }

private:
    bool apply(bool readOnly)
    {
        QStringList paths{m_folder};
        QDirIterator it(m_folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (!it.fileInfo().isSymLink())
                paths << it.filePath();
        }
        QProcess p;
        if (::geteuid() == 0)
            p.start(QStringLiteral("chattr"), QStringList{readOnly ? QStringLiteral("+i") : QStringLiteral("-i")} + paths);
        else
            p.start(QStringLiteral("chmod"), QStringList{readOnly ? QStringLiteral("a-w") : QStringLiteral("u+w")} + paths);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString m_folder;
    bool m_ok = false;
};

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installedIntoReadOnlyPrefix();
    void debianPackage();
};

void TestInstall::installedIntoReadOnlyPrefix()
{
    QTemporaryDir work;
    const QString prefix = work.filePath(QStringLiteral("prefix"));
    const Run install = runProgram(QStringLiteral("cmake"), {"--install", buildFolder(), "--prefix", prefix});
    QVERIFY2(install.exitCode == 0, qPrintable(install.err));

    for (const char *path : {"lib/kartolin/kartolin", "lib/kartolin/kartolin-cli", "lib/kartolin/kartolin-cli-online",
                             "lib/kartolin/rotaq_cui",
                             "lib/kartolin/DataBase/Kartolin.Sqlite", "lib/kartolin/DataBase/SQL",
                             "lib/kartolin/Html/leaflet/leaflet.js", "lib/kartolin/Help", "bin/kartolin",
                             "bin/kartolin-cli", "bin/rotaq_cui", "share/applications/kartolin.desktop",
                             "share/mime/packages/kartolin.xml", "share/icons/hicolor/scalable/apps/kartolin.svg",
                             "share/icons/hicolor/256x256/apps/kartolin.png"})
        QVERIFY2(QFileInfo::exists(prefix + QLatin1Char('/') + QLatin1String(path)), path);
    QCOMPARE(QFileInfo(prefix + QStringLiteral("/bin/kartolin-cli")).symLinkTarget(),
             prefix + QStringLiteral("/lib/kartolin/kartolin-cli"));
    QVERIFY(!QFileInfo::exists(prefix + QStringLiteral("/lib/kartolin/UsersFiles")));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate (Debian desktop-file-utils) is missing: run tools/setup.sh");
    const Run valid = runProgram(validator, {prefix + QStringLiteral("/share/applications/kartolin.desktop")});
    QVERIFY2(valid.exitCode == 0 && valid.out.isEmpty(), qPrintable(valid.out + valid.err));

    const QString photos = work.filePath(QStringLiteral("photos"));
    const QString gpx = work.filePath(QStringLiteral("track.gpx"));
    QVERIFY(makeGeotagFixture(photos, gpx));
    const QString xdg = work.filePath(QStringLiteral("xdg"));

    // Marked as installed, the program keeps user files under $XDG_DATA_HOME even where it may write (as
    // for root): nothing is written into the prefix.
    QVERIFY(QFileInfo(prefix + QStringLiteral("/lib/kartolin/kartolin-installed")).isFile());
    const QMap<QString, QByteArray> before = fingerprint(prefix);
    {
        const QString writableXdg = work.filePath(QStringLiteral("xdg-writable"));
        const Run writable = runProgram(prefix + QStringLiteral("/bin/kartolin-cli"),
                                        {"analyze", "--photos", photos, "--gpx", gpx}, writableXdg, work.path());
        QVERIFY2(writable.exitCode == 0, qPrintable(writable.err));
        QVERIFY2(writable.out.endsWith(PlannedRow), qPrintable(writable.out));
        QCOMPARE(fingerprint(prefix), before);
        QVERIFY(QFileInfo(writableXdg + QStringLiteral("/Kartolin/UsersFiles")).isDir());
    }
    Run analyze, rotate, online;
    {
        ReadOnlyTree readOnly(prefix);
        if (!readOnly.ok())
            QSKIP("the prefix cannot be made read-only here");
        analyze = runProgram(prefix + QStringLiteral("/bin/kartolin-cli"), {"analyze", "--photos", photos, "--gpx", gpx},
                             xdg, work.path());
        // An online verb, reached through the link in bin/, is handed over to kartolin-cli-online: its usage
        // error comes back as the verb's own.
        online = runProgram(prefix + QStringLiteral("/bin/kartolin-cli"), {"place", "--lat", "35"}, xdg, work.path());
        rotate = runProgram(prefix + QStringLiteral("/bin/rotaq_cui"),
                            {"-r", rotaqFixture(), work.filePath(QStringLiteral("rotated.jpg"))}, xdg, work.path());
    }

    QVERIFY2(analyze.exitCode == 0, qPrintable(analyze.err));
    QVERIFY2(analyze.out.endsWith(PlannedRow), qPrintable(analyze.out));
    QCOMPARE(online.exitCode, 2);
    QVERIFY2(online.err.contains(QStringLiteral("usage: kartolin-cli place")), qPrintable(online.err));
    QVERIFY2(rotate.exitCode == 0, qPrintable(rotate.out + rotate.err));
    QVERIFY(QFileInfo(work.filePath(QStringLiteral("rotated.jpg"))).size() > 0);
    QCOMPARE(fingerprint(prefix), before);

    // The user files and the user's copy of the database file are under $XDG_DATA_HOME/Kartolin.
    const QStringList users = QDir(xdg + QStringLiteral("/Kartolin/UsersFiles")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(users.size(), 1);
    const QString userFolder = xdg + QStringLiteral("/Kartolin/UsersFiles/") + users.first();
    QVERIFY(users.first().contains(QLatin1Char('_')));
    QVERIFY(QFileInfo(userFolder + QStringLiteral("/DataBase/Kartolin.Sqlite")).size() > 0);
    QVERIFY(QFileInfo(userFolder + QStringLiteral("/Temp")).isDir());
}

void TestInstall::debianPackage()
{
    for (const char *tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);
    QTemporaryDir work;
    const QString out = work.filePath(QStringLiteral("package"));
    const Run cpack = runProgram(QStringLiteral("cpack"),
                                 {"-G", "DEB", "-B", out, "--config", buildFolder() + QStringLiteral("/CPackConfig.cmake")},
                                 {}, buildFolder());
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));
    const QStringList debs = QDir(out).entryList({QStringLiteral("kartolin_*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    const QString deb = out + QLatin1Char('/') + debs.first();

    const Run info = runProgram(QStringLiteral("dpkg-deb"), {"--info", deb});
    QCOMPARE(info.exitCode, 0);
    const qsizetype at = info.out.indexOf(QStringLiteral(" Depends: "));
    QVERIFY2(at >= 0, qPrintable(info.out));
    // "a (>= 1), b | c, d" -> {a, b, c, d}
    QStringList depends;
    for (const QString &item : info.out.mid(at + 10, info.out.indexOf(QLatin1Char('\n'), at) - at - 10).split(QLatin1Char(',')))
        for (const QString &choice : item.split(QLatin1Char('|')))
            depends << choice.trimmed().section(QLatin1Char(' '), 0, 0);
    for (const char *package : {"libqt6webenginewidgets6", "libqt6charts6", "libqt6sql6", "libqt6sql6-sqlite",
                                "qt6-translations-l10n", "libimage-exiftool-perl", "fonts-ipafont", "xdg-utils",
                                "libqt6core6", "libc6"})
        QVERIFY2(depends.contains(QLatin1String(package)),
                 qPrintable(QStringLiteral("%1 missing in %2").arg(QLatin1String(package), depends.join(QLatin1Char(' ')))));
    // The GeographicLib library that measures track distances, whatever its soname version.
    QVERIFY2(std::any_of(depends.begin(), depends.end(),
                         [](const QString &p) { return p.startsWith(QLatin1String("libgeographiclib")); }),
             qPrintable(depends.join(QLatin1Char(' '))));

    // The package carries the installed mark and no maintainer script that could write into its folder.
    const Run contents = runProgram(QStringLiteral("dpkg-deb"), {"--contents", deb});
    QVERIFY2(contents.out.contains(QStringLiteral("./usr/lib/kartolin/kartolin-installed\n")), qPrintable(contents.out));
    const QString control = work.filePath(QStringLiteral("control"));
    QCOMPARE(runProgram(QStringLiteral("dpkg-deb"), {"--control", deb, control}).exitCode, 0);
    for (const char *script : {"preinst", "postinst", "prerm", "postrm"})
        QVERIFY2(!QFileInfo::exists(control + QLatin1Char('/') + QLatin1String(script)), script);

    const QString root = work.filePath(QStringLiteral("root"));
    QCOMPARE(runProgram(QStringLiteral("dpkg-deb"), {"-x", deb, root}).exitCode, 0);
    const QMap<QString, QByteArray> unpacked = fingerprint(root + QStringLiteral("/usr/lib/kartolin"));
    for (const char *path : {"usr/share/applications/kartolin.desktop", "usr/share/mime/packages/kartolin.xml",
                             "usr/lib/kartolin/DataBase/Kartolin.Sqlite",
                             "usr/lib/kartolin/Html/leaflet/leaflet.js"})
        QVERIFY2(QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(path)), path);
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/usr/lib/kartolin/UsersFiles")));

    const QString photos = work.filePath(QStringLiteral("photos"));
    const QString gpx = work.filePath(QStringLiteral("track.gpx"));
    QVERIFY(makeGeotagFixture(photos, gpx));
    const QString xdg = work.filePath(QStringLiteral("xdg"));
    const Run analyze = runProgram(root + QStringLiteral("/usr/bin/kartolin-cli"),
                                   {"analyze", "--photos", photos, "--gpx", gpx}, xdg, work.path());
    QVERIFY2(analyze.exitCode == 0, qPrintable(analyze.err));
    QVERIFY2(analyze.out.endsWith(PlannedRow), qPrintable(analyze.out));
    const Run rotate = runProgram(root + QStringLiteral("/usr/bin/rotaq_cui"),
                                  {"-t", rotaqFixture(), work.filePath(QStringLiteral("turned.jpg"))}, xdg, work.path());
    const Run online = runProgram(root + QStringLiteral("/usr/bin/kartolin-cli"), {"place", "--lat", "35"}, xdg, work.path());
    QCOMPARE(online.exitCode, 2);
    QVERIFY2(online.err.contains(QStringLiteral("usage: kartolin-cli place")), qPrintable(online.err));
    QVERIFY2(rotate.exitCode == 0, qPrintable(rotate.out + rotate.err));
    QVERIFY(QFileInfo(work.filePath(QStringLiteral("turned.jpg"))).size() > 0);
    // The runs, free to write into the unpacked folder, left it as the package made it: removing the
    // package leaves nothing behind in /usr/lib/kartolin.
    QCOMPARE(fingerprint(root + QStringLiteral("/usr/lib/kartolin")), unpacked);
    QVERIFY(QFileInfo(xdg + QStringLiteral("/Kartolin/UsersFiles")).isDir());
}

QTEST_MAIN(TestInstall)
#include "test_install.moc"
