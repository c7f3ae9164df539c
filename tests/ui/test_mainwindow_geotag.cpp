// The whole geotagging run in the window, as a photographer does it: the photo folder chosen with the
// button (its path holds blanks, both quote characters, "$(...)", ";" and Japanese), the folder's only
// GPX file loaded with it, "解析" with its summary and hint, the row colours, "GPSデータ一括書込み"
// without backup, ExifTool's view of the written files, the GPS removal of one photo and its
// single-photo write with backup.
// With KARTOLIN_SCREENSHOT naming a file, the window after the analysis is saved there (that is how
// docs/mainwindow.png is made).

#include "test_mainwindow_support.h"

#include "../GeoFixtures.h"
#include "../PhotoKindFixtures.h"

#include "base/UserPrompt.h"
#include "geotag/Backups.h"
#include "geotag/GridModels.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

using namespace geofixtures;

namespace {

// ExifTool's numeric GPS position of a photo: "lat,lon", or "" when the file has none.
QString exifToolPosition(const QString &file)
{
    QByteArray out;
    if (RunExifTool({QStringLiteral("-n"), QStringLiteral("-s3"), QStringLiteral("-GPSLatitude"),
                     QStringLiteral("-GPSLongitude"), file},
                    &out)
        != 0)
        return QStringLiteral("error");
    return QString::fromUtf8(out).trimmed().replace(QLatin1Char('\n'), QLatin1Char(','));
}

void chooseFolderInNextDialog(const QString &folder)
{
    QTimer::singleShot(0, [folder] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            chooseFolderInNextDialog(folder);
            return;
        }
        // Inside the folder with nothing typed, "Choose" takes the folder itself (a typed name holding
        // double quotes would be read as a list of names).
        dialog->setDirectory(folder);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

} // namespace

class TestMainWindowGeotag : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // After the bulk write the window names, in one message, the photos that do not hold the position the
    // analysis planned: here the track file changed on disk after it was loaded, so ExifTool writes other
    // altitudes around P1 than the loaded track gives.
    void bulkWriteNamesPhotosOffPlan()
    {
        TestProgramFolder folder;
        QTemporaryDir work;
        const QString photos = work.filePath(QStringLiteral("walk"));
        QVERIFY(MakePhotos(photos, {{QStringLiteral("P1.jpg"), QStringLiteral("2018:07:11 10:00:30")},
                                    {QStringLiteral("P2.jpg"), QStringLiteral("2018:07:11 10:02:00")}}));
        const QString gpx = photos + QStringLiteral("/walk.gpx");
        auto track = [](double firstEle) {
            return QList<TrackPoint>{{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, firstEle},
                                     {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.001, 139.001, 101.0},
                                     {Utc(QStringLiteral("2018-07-11 01:02:00")), 35.002, 139.002, 102.0}};
        };
        QVERIFY(WriteGpx(gpx, track(100.0)));
        KartolinRun run(folder);
        ScriptedPrompt prompt; // every question answered with its first button (Yes, OK)
        ScopedPrompt scope(&prompt);
        run.window->OpenPhotoFolder(photos, true);
        QCOMPARE(run.rows("Gpx"), 3);
        QVERIFY(WriteGpx(gpx, track(200.0)));

        prompt.clear();
        run.action("ActionKartolin")->trigger();
        QCOMPARE(prompt.asked().size(), 2);
        QCOMPARE(prompt.asked().at(1).kind, PromptKind::Warning);
        QCOMPARE(prompt.texts().at(1), QStringLiteral("解析結果どおりに書き込まれなかった写真があります（1件）\r\n"
                                                      "P1.jpg：標高が予定と異なります"));
    }

    void photoFolderToWrittenPositions()
    {
        TestProgramFolder folder;
        QTemporaryDir work;
        const QString photos = work.filePath(QStringLiteral("旅 表 $(touch x); 'a' \"b\""));
        QVERIFY(MakePhotos(photos, {{QStringLiteral("P1.jpg"), QStringLiteral("2018:07:11 10:00:30")},
                                    {QStringLiteral("P2.jpg"), QStringLiteral("2018:07:11 10:01:00")},
                                    {QStringLiteral("P3.jpg"), QStringLiteral("2018:07:11 12:00:00")}}));
        QVERIFY(WriteGpx(photos + QStringLiteral("/walk.gpx"),
                         {{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, 100.0},
                          {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.001, 139.001, 101.0},
                          {Utc(QStringLiteral("2018-07-11 01:02:00")), 35.002, 139.002, 102.0}}));

        KartolinRun run(folder);
        ScriptedPrompt prompt; // every question answered with its first button (Yes)
        ScopedPrompt scope(&prompt);

        chooseFolderInNextDialog(photos);
        QTest::mouseClick(run.child<QPushButton>("PhotoFolderButton"), Qt::LeftButton);
        QCOMPARE(run.window->PhotoFolder(), photos);
        QCOMPARE(run.rows("Exif"), 3);
        QCOMPARE(run.rows("Gpx"), 3); // the folder's only GPX file came with it
        QCOMPARE(run.labelText("GpxGridTitlePanel"), QStringLiteral("ＧＰＸファイル   3ポイント"));

        QTest::mouseClick(run.child<QPushButton>("InquiryButton"), Qt::LeftButton);
        QCOMPARE(run.child<QTextEdit>("AnalysisRichEdit")->toPlainText().split(QLatin1Char('\n')),
                 QStringList({"写真ファイル数        :    3件", "Gpxデータ個数         :    3件",
                              "-------------------------------", "前後Gpxの最大間隔　　 :   60秒",
                              "直近Gpxとの最大時間差 : 7080秒", "===============================",
                              "線形補間で更新        :    2件", "直近時刻で更新        :    0件",
                              "更新されないファイル  :    1件", ""}));
        QCOMPARE(run.child<QTextEdit>("HintRichEdit")->toPlainText().split(QLatin1Char('\n')),
                 QStringList({"ヒント！", "", "全ファイルを更新するには", "線形補間時間幅を         60秒", "  または",
                              "マッチング許容時間差を 7080秒", "に設定する必要があります。", ""}));

        // Rows coloured by outcome; the planned position of P1 shows in the photo grid.
        auto *photoGrid = run.child<QTableView>("ExifDBGrid");
        auto *model = static_cast<ExifInqModel *>(photoGrid->model());
        QCOMPARE(model->data(model->index(0, ExifInqModel::FileName), Qt::ForegroundRole).value<QColor>(),
                 QColor(0, 0, 119));
        QCOMPARE(model->data(model->index(2, ExifInqModel::FileName), Qt::ForegroundRole).value<QColor>(),
                 QColor(208, 0, 0));
        QCOMPARE(model->displayText(0, ExifInqModel::ToBeLat), QStringLiteral("35.000500"));
        // The track grid marks the two points around the selected photo P1.
        auto *track = static_cast<GpxModel *>(run.child<QTableView>("GpxDBGrid")->model());
        QVERIFY(track->isMarked(0) && track->isMarked(1) && !track->isMarked(2));

        const QString shot = qEnvironmentVariable("KARTOLIN_SCREENSHOT");
        const QImage image = run.window->grab().toImage();
        QVERIFY(!image.isNull());
        if (!shot.isEmpty())
            QVERIFY(image.save(shot));

        // The bulk write without backup.
        QVERIFY(!run.child<QCheckBox>("OriginalCheckBox")->isChecked());
        prompt.clear();
        QTest::mouseClick(run.child<QPushButton>("KartolinButton"), Qt::LeftButton);
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().kind, PromptKind::Confirmation);
        QCOMPARE(exifToolPosition(photos + QStringLiteral("/P1.jpg")), QStringLiteral("35.0005,139.0005"));
        QCOMPARE(exifToolPosition(photos + QStringLiteral("/P2.jpg")), QStringLiteral("35.001,139.001"));
        QCOMPARE(exifToolPosition(photos + QStringLiteral("/P3.jpg")), QString());
        QVERIFY(!QFile::exists(photos + QStringLiteral("/P1.jpg_original")));
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("x")))); // nothing in the path ran
        // The re-read folder shows what the files now hold.
        QCOMPARE(model->displayText(0, ExifInqModel::GPSLatitude), QStringLiteral("35.000500"));
        QCOMPARE(model->displayText(2, ExifInqModel::GPSLatitude), QString());

        // GPS removal of the selected photo (P1) through the photo grid's pop-up command.
        photoGrid->setCurrentIndex(model->index(0, ExifInqModel::FileName));
        prompt.clear();
        run.action("ActionDeleteGPSFromThisExif")->trigger();
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("この写真からGPS情報を削除してよろしいですか")});
        QCOMPARE(exifToolPosition(photos + QStringLiteral("/P1.jpg")), QString());
        QCOMPARE(exifToolPosition(photos + QStringLiteral("/P2.jpg")), QStringLiteral("35.001,139.001"));
        QCOMPARE(model->displayText(0, ExifInqModel::GPSLatitude), QString());

        // The single-photo write of the selected photo, keeping ExifTool's copy this time.
        run.child<QCheckBox>("OriginalCheckBox")->setChecked(true);
        prompt.clear();
        run.action("ActionKartolinThis")->trigger();
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().buttons, QList<PromptButton>({PromptButton::Yes, PromptButton::No}));
        QCOMPARE(exifToolPosition(photos + QStringLiteral("/P1.jpg")), QStringLiteral("35.0005,139.0005"));
        QVERIFY(QFile::exists(photos + QStringLiteral("/P1.jpg_original")));
        QVERIFY(!QFile::exists(photos + QStringLiteral("/P2.jpg_original")));
        QCOMPARE(model->displayText(0, ExifInqModel::GPSLatitude), QStringLiteral("35.000500"));

        // The pop-up's undo puts the selected photo's copy back and reads the photo again.
        prompt.clear();
        run.action("ActionUndoGpsWriteThis")->trigger();
        QCOMPARE(prompt.texts(), QStringList{UndoQuestion(1, 0)});
        QCOMPARE(exifToolPosition(photos + QStringLiteral("/P1.jpg")), QString());
        QVERIFY(!QFile::exists(photos + QStringLiteral("/P1.jpg_original")));
        QCOMPARE(model->displayText(0, ExifInqModel::GPSLatitude), QString());
        // Once more: no backup left, so it is refused with the count.
        prompt.clear();
        run.action("ActionUndoGpsWriteThis")->trigger();
        QCOMPARE(prompt.texts(), QStringList{NoBackupMessage(1)});
    }

    // ツール's undo after a bulk write with backups gives every written photo its bytes from before the
    // write and re-imports the folder; a second write's backups are deleted by "バックアップの削除".
    void undoAndPurgeFromTheToolsMenu()
    {
        TestProgramFolder folder;
        QTemporaryDir work;
        const QString photos = work.filePath(QStringLiteral("戻す 'a'"));
        QVERIFY(MakePhotos(photos, {{QStringLiteral("P1.jpg"), QStringLiteral("2018:07:11 10:00:30")},
                                    {QStringLiteral("P2.jpg"), QStringLiteral("2018:07:11 10:01:00")},
                                    {QStringLiteral("P3.jpg"), QStringLiteral("2018:07:11 12:00:00")}}));
        QVERIFY(WriteGpx(photos + QStringLiteral("/walk.gpx"),
                         {{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, 100.0},
                          {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.001, 139.001, 101.0}}));
        auto bytes = [&](const char *name) {
            QFile f(photos + QLatin1Char('/') + QLatin1String(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QList<QByteArray> before{bytes("P1.jpg"), bytes("P2.jpg"), bytes("P3.jpg")};
        KartolinRun run(folder);
        ScriptedPrompt prompt; // every question answered with its first button (Yes, OK)
        ScopedPrompt scope(&prompt);
        run.window->OpenPhotoFolder(photos, true);
        QVERIFY(run.action("ActionUndoGpsWrites")->isEnabled() && run.action("ActionPurgeBackups")->isEnabled());
        run.child<QCheckBox>("OriginalCheckBox")->setChecked(true);
        run.action("ActionKartolin")->trigger();
        QCOMPARE(exifToolPosition(photos + QStringLiteral("/P2.jpg")), QStringLiteral("35.001,139.001"));
        auto *model = static_cast<ExifInqModel *>(run.child<QTableView>("ExifDBGrid")->model());

        prompt.clear();
        run.action("ActionUndoGpsWrites")->trigger();
        QCOMPARE(prompt.texts(), QStringList{UndoQuestion(2, 1)});
        QCOMPARE((QList<QByteArray>{bytes("P1.jpg"), bytes("P2.jpg"), bytes("P3.jpg")}), before);
        QCOMPARE(QDir(photos).entryList({QStringLiteral("*_original")}), QStringList{});
        QCOMPARE(run.rows("Exif"), 3);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(model->displayText(row, ExifInqModel::GPSLatitude), QString());

        run.action("ActionKartolin")->trigger();
        prompt.clear();
        run.action("ActionPurgeBackups")->trigger();
        QCOMPARE(prompt.texts(), QStringList{PurgeQuestion(2, 1)});
        QCOMPARE(QDir(photos).entryList({QStringLiteral("*_original")}), QStringList{});
        QCOMPARE(exifToolPosition(photos + QStringLiteral("/P1.jpg")), QStringLiteral("35.0005,139.0005"));
    }

    // A folder of every kind in one run: JPEG, a DNG with its JPEG, a 3FR ExifTool cannot write (its position
    // goes into a new sidecar), HEIC, MP4 and MOV. Each holds its planned position afterwards, and ツール's undo
    // gives every written file its bytes back. With 「XMPサイドカーに書き込む」 no photo changes at all.
    void everyKindInOneRun()
    {
        if (!PhotoKindToolsPresent())
            QSKIP("ffmpeg and heif-enc are needed for the fixtures (tools/setup.sh installs them)");
        TestProgramFolder folder;
        QTemporaryDir work;
        const QString photos = work.filePath(QStringLiteral("all kinds"));
        QDir().mkpath(photos);
        // Seconds after 10:00:00 Japan time; the track moves 0.001° a minute.
        const QList<std::pair<QString, int>> files{{"J.jpg", 30}, {"R.dng", 40}, {"R.jpg", 40}, {"K.3fr", 50},
                                                   {"H.heic", 60}, {"V.mp4", 70}, {"W.mov", 80}};
        for (const auto &[name, seconds] : files) {
            const QString taken = QStringLiteral("2018:07:11 10:%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0'))
                                      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
            const bool raw3fr = name.endsWith(QLatin1String(".3fr"));
            const QString made = raw3fr ? work.filePath(QStringLiteral("k.tif")) : photos + QLatin1Char('/') + name;
            QVERIFY(MakeKindPhoto(made, taken));
            if (raw3fr)
                QVERIFY(QFile::rename(made, photos + QLatin1Char('/') + name));
        }
        QVERIFY(WriteGpx(work.filePath(QStringLiteral("walk.gpx")),
                         {{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, 100.0},
                          {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.001, 139.001, 101.0},
                          {Utc(QStringLiteral("2018-07-11 01:02:00")), 35.002, 139.002, 102.0}}));
        auto hashes = [&] {
            QMap<QString, QByteArray> all;
            for (const QFileInfo &info : QDir(photos).entryInfoList(QDir::Files)) {
                QFile f(info.filePath());
                f.open(QIODevice::ReadOnly);
                all.insert(info.fileName(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
            }
            return all;
        };
        const QMap<QString, QByteArray> before = hashes();

        KartolinRun run(folder);
        ScriptedPrompt prompt; // every question answered with its first button (Yes, OK)
        ScopedPrompt scope(&prompt);
        run.window->OpenPhotoFolder(photos, false);
        run.window->OpenGpxFile(work.filePath(QStringLiteral("walk.gpx")));
        QCOMPARE(run.rows("Exif"), 7);

        // Sidecar mode first: only sidecars appear, every photo and video keeps its bytes.
        run.child<QCheckBox>("SidecarCheckBox")->setChecked(true);
        prompt.clear();
        run.action("ActionKartolin")->trigger();
        // The videos, left alone in this mode, are named as not holding their planned positions.
        QVERIFY2(prompt.asked().size() == 2, qPrintable(prompt.texts().join(QLatin1Char('|'))));
        QVERIFY2(prompt.texts().at(1).startsWith(QStringLiteral("解析結果どおりに書き込まれなかった写真があります（2件）"))
                     && prompt.texts().at(1).contains(QStringLiteral("V.mp4"))
                     && prompt.texts().at(1).contains(QStringLiteral("W.mov")),
                 qPrintable(prompt.texts().at(1)));
        QMap<QString, QByteArray> after = hashes();
        for (const char *sidecar : {"J.xmp", "R.xmp", "K.xmp", "H.xmp"})
            QVERIFY2(after.remove(QLatin1String(sidecar)) == 1, sidecar);
        QCOMPARE(after, before);
        QVERIFY2(exifToolPosition(photos + QStringLiteral("/R.xmp")).startsWith(QStringLiteral("35.000666")),
                 qPrintable(exifToolPosition(photos + QStringLiteral("/R.xmp"))));
        QVERIFY(run.labelText("StatusPanel1").startsWith(QStringLiteral("XMPサイドカーの位置を表示した写真：5件（")));
        for (const char *sidecar : {"J.xmp", "R.xmp", "K.xmp", "H.xmp"})
            QVERIFY(QFile::remove(photos + QLatin1Char('/') + QLatin1String(sidecar)));

        // In place, with backups.
        run.child<QCheckBox>("SidecarCheckBox")->setChecked(false);
        run.child<QCheckBox>("OriginalCheckBox")->setChecked(true);
        run.window->OpenPhotoFolder(photos, false);
        run.action("ActionKartolin")->trigger();
        for (const auto &[name, seconds] : files) {
            const QString holder = name == QLatin1String("K.3fr") ? QStringLiteral("K.xmp") : name;
            const QStringList position = exifToolPosition(photos + QLatin1Char('/') + holder).split(QLatin1Char(','));
            QCOMPARE(position.size(), 2);
            QVERIFY2(qAbs(position.at(0).toDouble() - (35.0 + 0.001 * seconds / 60.0)) < 1e-6, qPrintable(holder));
        }
        QCOMPARE(hashes().value(QStringLiteral("K.3fr")), before.value(QStringLiteral("K.3fr")));

        prompt.clear();
        run.action("ActionUndoGpsWrites")->trigger();
        // The 3FR counts too: its new sidecar's copy from before the position was written comes back.
        QCOMPARE(prompt.texts().value(0), UndoQuestion(7, 0));
        after = hashes();
        QVERIFY(after.remove(QStringLiteral("K.xmp")) == 1);
        QCOMPARE(after, before);
        QCOMPARE(exifToolPosition(photos + QStringLiteral("/K.xmp")), QString());
    }
};

QTEST_MAIN(TestMainWindowGeotag)
#include "test_mainwindow_geotag.moc"
