// Which track file comes with a photo folder when the automatic search is on.

#include "gpximport/GpxFilePick.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Covers how many track files lead to which pick, which files in a folder count as track files,
// and when a path has the GPX extension.
class TestGpxFilePick : public QObject
{
    Q_OBJECT

    static void touch(const QString &path)
    {
        // Opening for writing creates an empty file. A failed QVERIFY returns only from this
        // helper, and the calling test goes on.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    // The boundaries are: 0 is None, 1 is One, 2 to 99 is Choose, and 100 or more is TooMany.
    void pickByCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("kind");
        QTest::newRow("none") << 0 << int(GpxPickKind::None);
        QTest::newRow("one") << 1 << int(GpxPickKind::One);
        QTest::newRow("two") << 2 << int(GpxPickKind::Choose);
        QTest::newRow("99") << 99 << int(GpxPickKind::Choose);
        QTest::newRow("100") << 100 << int(GpxPickKind::TooMany);
        QTest::newRow("150") << 150 << int(GpxPickKind::TooMany);
    }
    // candidates always equals the number of files passed. file is set only when exactly one file
    // was found.
    void pickByCount()
    {
        QFETCH(int, count);
        QFETCH(int, kind);
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << QStringLiteral("/t/%1.gpx").arg(i);
        const GpxPick pick = PickGpxFile(files);
        QCOMPARE(int(pick.kind), kind);
        QCOMPARE(pick.candidates, count);
        QCOMPARE(pick.file, count == 1 ? files.first() : QString());
    }

    // Only files directly in the folder count, with the gpx suffix in any case. d.gpx.txt, the
    // photo, the file in the subfolder and the folder named folder.gpx are all left out; the
    // expected list is in name order.
    void filesDirectlyInTheFolderInAnyCase()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.GPX")));
        touch(dir.filePath(QStringLiteral("b.Gpx")));
        touch(dir.filePath(QStringLiteral("c.gpx")));
        touch(dir.filePath(QStringLiteral("d.gpx.txt")));
        touch(dir.filePath(QStringLiteral("photo.jpg")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        touch(dir.filePath(QStringLiteral("sub/e.gpx")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.gpx"))); // a folder is no file
        const QStringList files = GpxFilesInFolder(dir.path());
        QCOMPARE(files, QStringList({dir.filePath(QStringLiteral("a.GPX")), dir.filePath(QStringLiteral("b.Gpx")),
                                     dir.filePath(QStringLiteral("c.gpx"))}));
    }

    // Track files of the other formats count like GPX files; CSV files (tables, the program's own exports)
    // do not.
    void otherTrackFormatsCount_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("a FIT file alone") << QStringList{"walk.FIT", "photo.jpg"} << QStringList{"walk.FIT"};
        QTest::newRow("GPX and KML") << QStringList{"a.gpx", "b.kml", "c.jpg"} << QStringList{"a.gpx", "b.kml"};
        QTest::newRow("each format") << QStringList{"a.tcx", "b.nmea", "c.igc", "d.Fit"}
                                     << QStringList{"a.tcx", "b.nmea", "c.igc", "d.Fit"};
        QTest::newRow("a CSV file is no track here") << QStringList{"exif.csv", "photo.jpg"} << QStringList{};
    }
    // The same names also go through PickGpxFileInFolder, which names a file only when exactly one
    // track file is found.
    void otherTrackFormatsCount()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, found);
        QTemporaryDir dir;
        for (const QString &name : names)
            touch(dir.filePath(name));
        QStringList expected;
        for (const QString &name : found)
            expected << dir.filePath(name);
        QCOMPARE(GpxFilesInFolder(dir.path()), expected);
        QCOMPARE(PickGpxFileInFolder(dir.path()).file, found.size() == 1 ? expected.first() : QString());
    }

    void extension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("gpx");
        QTest::newRow("lower") << "/a/b.gpx" << true;
        QTest::newRow("upper") << "/a/B.GPX" << true;
        QTest::newRow("mixed") << "/a/表 b.Gpx" << true;
        QTest::newRow("other") << "/a/b.gpx.bak" << false;
        QTest::newRow("none") << "/a/gpx" << false;
    }
    // Only the last suffix counts, in any case: b.gpx.bak is not GPX, and /a/gpx has no suffix at
    // all.
    void extension()
    {
        QFETCH(QString, path);
        QFETCH(bool, gpx);
        QCOMPARE(HasGpxExtension(path), gpx);
    }
};

QTEST_GUILESS_MAIN(TestGpxFilePick)
#include "test_gpxfilepick.moc"
