// The settings file: Japanese sections and keys stay readable in UTF-8, missing keys take their
// defaults, and what is written is what the next run reads.

#include "TestSupport.h"

#include "base/KartolinSettings.h"
#include "base/Paths.h"
#include "base/Settings.h"

#include <QFile>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void japaneseKeysAreWrittenVerbatim()
    {
        TestProgramFolder folder;
        {
            IniFile ini;
            ini.writeString(IniKeys::Files, IniKeys::PhotoFolder, QStringLiteral("/home/u/写真/表 ; $(x)"));
            ini.writeBool(IniKeys::Auto, IniKeys::AutoGpxFile, false);
        }
        QFile f(UserWorkFolder() + QStringLiteral("/Kartolin.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // Section and key appear as plain UTF-8 text. The value keeps its space, semicolon and $(
        // ) with no quoting or escaping.
        QVERIFY2(text.contains(QStringLiteral("[フォルダ、ファイル]\n写真フォルダ=/home/u/写真/表 ; $(x)\n")), qPrintable(text));
        // false is written as 0.
        QVERIFY(text.contains(QStringLiteral("[自動設定]\nGpxFile=0\n")));

        IniFile again;
        QCOMPARE(again.readString(IniKeys::Files, IniKeys::PhotoFolder), QStringLiteral("/home/u/写真/表 ; $(x)"));
        // The default passed here is true, so a false result can only come from the file.
        QCOMPARE(again.readBool(IniKeys::Auto, IniKeys::AutoGpxFile, true), false);
    }

    void readsFilesWrittenByHand()
    {
        TestProgramFolder folder;
        QFile f(IniFile::settingsFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Raw bytes with CRLF line ends and sections whose names are not ASCII, the form a file
        // edited by hand may take.
        f.write("\xEF\xBB\xBF[Form]\r\nTop=12\r\nLeft=34\r\nHeight=500\r\nWidth=800\r\n"
                "[\xE8\xA1\xA8\xE7\xA4\xBA\xE6\xA1\x81\xE6\x95\xB0]\r\nExif\xE7\xB7\xAF\xE5\xBA\xA6\xE7\xB5\x8C\xE5\xBA\xA6=8\r\n"
                "[\xE8\x87\xAA\xE5\x8B\x95\xE8\xA8\xAD\xE5\xAE\x9A]\r\nAutoOpenPreviousData=0\r\n");
        f.close();
        const IniFile ini;
        const MainWindowSettings main = MainWindowSettings::load(ini);
        QVERIFY(main.geometry);
        // Top=12, Left=34, Height=500 and Width=800 become QRect(34, 12, 800, 500): x comes from
        // Left, y from Top, then width and height.
        QCOMPARE(*main.geometry, QRect(34, 12, 800, 500));
        const ConfigSettings config = ConfigSettings::load(ini);
        QCOMPARE(config.exifLatLonDigits, 8);
        QCOMPARE(config.autoOpenPreviousData, false);
        // The file has no AutoGpxFile key, so its default true applies.
        QCOMPARE(config.autoGpxRead, true);
    }

    void defaultsOnAFirstRun()
    {
        TestProgramFolder folder;
        const IniFile ini;
        const ConfigSettings c = ConfigSettings::load(ini);
        QCOMPARE(c.showInquiryPage, true);
        QCOMPARE(c.exifLatLonDigits, 6);
        QCOMPARE(c.exifEleDigits, 1);
        QCOMPARE(c.gpxLatLonDigits, 6);
        QCOMPARE(c.gpxEleDigits, 1);
        QCOMPARE(c.latLonForm, 1);
        QCOMPARE(c.fontColor1, 7798784);
        QCOMPARE(c.fontColor2, 32768);
        QCOMPARE(c.fontColor3, 208);
        QCOMPARE(c.geocodingService, 0);
        QCOMPARE(c.autoGpxRead, true);
        QCOMPARE(c.autoOpenPreviousData, true);
        const MainWindowSettings m = MainWindowSettings::load(ini);
        // There is no Form section, so geometry stays empty instead of holding a zero rectangle.
        QVERIFY(!m.geometry);
        QCOMPARE(m.completionInterval, 60);
        QCOMPARE(m.timeRange, 30);
        QVERIFY(m.photoFolder.isEmpty());
    }

    void mainWindowSettingsRoundTrip()
    {
        TestProgramFolder folder;
        MainWindowSettings m;
        m.geometry = QRect(10, 20, 1000, 700);
        m.photoFolder = folder.path(); // exists: its last-write time is stored too
        // A GPX path that doesn't exist, so it has no last-write time to store.
        m.gpxFile = folder.file(QStringLiteral("gone.gpx"));
        m.completionInterval = 0;
        m.timeRange = 3600;
        m.writeSidecar = true;
        {
            IniFile ini;
            m.save(ini);
        }
        const IniFile ini;
        const MainWindowSettings back = MainWindowSettings::load(ini);
        QCOMPARE(*back.geometry, *m.geometry);
        QCOMPARE(back.photoFolder, m.photoFolder);
        QCOMPARE(back.gpxFile, m.gpxFile);
        QCOMPARE(back.completionInterval, 0);
        QCOMPARE(back.timeRange, 3600);
        QVERIFY(back.writeSidecar);
        QVERIFY(!MainWindowSettings{}.writeSidecar); // off until chosen
        QVERIFY(ini.hasKey(IniKeys::Files, IniKeys::PhotoFolderTime));
        // Only the existing photo folder gets a time key; the missing GPX file gets none.
        QVERIFY(!ini.hasKey(IniKeys::Files, IniKeys::GpxFileTime));
    }

    void eraseSectionRemovesOnlyThatSection()
    {
        TestProgramFolder folder;
        {
            IniFile ini;
            MainWindowSettings m;
            m.photoFolder = QStringLiteral("/x");
            m.save(ini);
            // save wrote several sections before this; erasing runs on the same object before it
            // is destroyed.
            ini.eraseSection(IniKeys::Files);
        }
        const IniFile ini;
        QVERIFY(!ini.hasKey(IniKeys::Files, IniKeys::PhotoFolder));
        // The Merge section written by the same save survives the erase.
        QVERIFY(ini.hasKey(IniKeys::Merge, IniKeys::TimeRange));
    }

    void twoUsersKeepSeparateFiles()
    {
        TestProgramFolder folder;
        {
            IniFile ini;
            ini.writeInteger(IniKeys::Merge, IniKeys::TimeRange, 5);
        }
        // A new host and user identity switches IniFile to its own file under
        // UsersFiles/testhost_other. The 5 written above isn't seen there, so the default 30 comes
        // back.
        SetUserIdentity(QStringLiteral("testhost"), QStringLiteral("other"));
        {
            const IniFile ini;
            QCOMPARE(ini.readInteger(IniKeys::Merge, IniKeys::TimeRange, 30), 30);
            QVERIFY(ini.path().endsWith(QStringLiteral("UsersFiles/testhost_other/Kartolin.ini")));
        }
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
