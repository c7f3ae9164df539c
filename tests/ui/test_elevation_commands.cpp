// The "地理院標高(&Y)" commands and the municipality rebuild in the main window, against the mock web
// services: enabling rules, questions and messages, the 0 m message, the writer started by itself with
// ExifTool run for real, stopping a long track look-up, the new GPX file, a failing service.

#include "test_mainwindow_support.h"
#include "../test_writeback_fixtures.h"

#include "MockHttpServer.h"
#include "ServiceMocks.h"

#include "base/Paths.h"
#include "base/UserPrompt.h"
#include "base/WebServices.h"
#include "elevation/ui/ElevationCommands.h"
#include "elevation/ui/LookupOverlay.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTimeZone>

namespace {

// Points all five web-service hosts at the mock server's root and saves them to the settings file.
// init calls it for each test once the server is listening.
void pointServicesAt(const MockHttpServer &server)
{
    IniFile ini;
    WebServiceSettings s;
    s.gsiElevationHost = s.gsiReverseGeocoderHost = s.gsiMapHost = s.naroHost = s.yahooHost = server.url(QStringLiteral("/"));
    s.save(ini);
}

// The save-as dialog blocks inside the command, so this is queued beforehand. It re-queues itself
// until a QFileDialog is the active modal widget, then selects the file and accepts it.
void saveAsInNextDialog(const QString &file)
{
    QTimer::singleShot(0, [file] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            saveAsInNextDialog(file);
            return;
        }
        dialog->selectFile(file);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Worked points: track(3) gives 35.000/139.000/100 m at 01:00:00 UTC, 35.001/139.001/101 m ten
// seconds later, and 35.002/139.002/102 m at 01:00:20.
QList<TrackPoint> track(int n, double lat0 = 35.0)
{
    QList<TrackPoint> points;
    const QDateTime t0(QDate(2024, 5, 1), QTime(1, 0), QTimeZone::utc());
    for (int i = 0; i < n; ++i)
        points.append({t0.addSecs(10 * i), lat0 + 0.001 * i, 139.0 + 0.001 * i, 100.0 + i});
    return points;
}

// Opens a second connection on the database file, so the count shows what reached the file rather
// than what the running window's connection holds. It returns -1 when the file cannot be opened,
// which fails any comparison with a count.
int fileHistoryRows()
{
    TKartolinDB reread;
    QString error;
    if (!reread.startUp(DatabaseFilePath(), &error))
        return -1;
    return reread.scalar(QStringLiteral("select count(*) from RevGeoMetriHistory")).toInt();
}

} // namespace

class TestElevationCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test gets a fresh folder and server. The handler first calls the per-test hook, if one
    // is set, and then replies with ServiceMockReply, so a test can act while a look-up is under
    // way.
    void init()
    {
        m_folder = std::make_unique<TestProgramFolder>();
        m_server = std::make_unique<MockHttpServer>();
        QVERIFY(m_server->listen());
        m_server->setHandler([this](const MockHttpServer::Request &r) {
            if (m_onRequest)
                m_onRequest(r);
            return ServiceMockReply(r);
        });
        m_onRequest = {};
        pointServicesAt(*m_server);
    }
    void cleanup()
    {
        m_server.reset();
        m_folder.reset();
    }

    // A photo outside the service's range ends the look-up in the 0 m message; a photo without a position
    // is not looked up, does not count for that message, and the writer leaves it alone.
    void photoWithoutDataEndsInTheZeroMetreMessage()
    {
        QTemporaryDir work;
        const QString photos = work.filePath(QStringLiteral("写真 'a'"));
        const QDateTime t(QDate(2018, 7, 1), QTime(10, 0));
        QVERIFY(MakePhoto(photos + QStringLiteral("/a.jpg"), t, QPointF(35.1, 139.2)));
        QVERIFY(MakePhoto(photos + QStringLiteral("/b.jpg"), t.addSecs(60)));
        QVERIFY(MakePhoto(photos + QStringLiteral("/c.jpg"), t.addSecs(120), QPointF(10.0, 10.0)));
        KartolinRun run(*m_folder);
        QAction *lookup = run.action("ActionGsiGoAboveSeaLevelToExifDB");
        QAction *write = run.action("ActionGsiGoAboveSeaLevelDBToExif");
        // Before any photo is loaded the photo look-up is disabled, while the municipality rebuild
        // is already available.
        QVERIFY(!lookup->isEnabled());
        QVERIFY(run.action("ActionMakeMuniTable")->isEnabled());
        run.window->OpenPhotoFolder(photos, false);
        QVERIFY(lookup->isEnabled());
        QVERIFY(!write->isEnabled());

        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        // Answering Abort to the first question ends the look-up before any request reaches the
        // server.
        prompt.answer(PromptButton::Abort);
        lookup->trigger();
        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(prompt.texts(), QStringList{ElevationTexts::PhotoLookupQuestion});

        prompt.clear();
        lookup->trigger();
        QCOMPARE(prompt.texts(), (QStringList{ElevationTexts::PhotoLookupQuestion, ElevationTexts::SomePointsEmpty}));
        QCOMPARE(prompt.asked().first().buttons, (QList<PromptButton>{PromptButton::Yes, PromptButton::Abort}));
        // Two requests, for a.jpg and for c.jpg, the one outside the range; b.jpg has no position
        // and is never sent.
        QCOMPARE(m_server->requests().size(), 2); // the photo without a position asks nothing
        QVERIFY(write->isEnabled());
        const QString memo = run.child<QTextEdit>("MemoDebug")->toPlainText();
        QVERIFY(memo.contains(QStringLiteral("=================\nExifの緯度経度から地理院の標高\n    開始時刻= ")));
        QVERIFY(memo.contains(QStringLiteral("    経過時間= ")));
        // Both answered look-ups are in the database file, not only in the running connection.
        QCOMPARE(fileHistoryRows(), 2); // saved to the database file

        // The writer started by hand: ExifTool writes the one elevation, the photo outside the range is
        // given an empty value (what ExifTool makes of it is its own affair), the photo without a position
        // gets no GPS tag at all.
        prompt.clear();
        write->trigger();
        QCOMPARE(prompt.texts(), (QStringList{ElevationTexts::PhotoWriteQuestion, ElevationTexts::Updated}));
        QVERIFY(!write->isEnabled());
        const QList<PhotoTags> tags = ReadPhotoTags(
            {photos + QStringLiteral("/a.jpg"), photos + QStringLiteral("/b.jpg"), photos + QStringLiteral("/c.jpg")});
        QVERIFY(tags[0].altitude.has_value());
        // The written elevation, read back with ExifTool and printed with one decimal, matches the
        // mock service's answer for that position.
        QCOMPARE(QString::number(*tags[0].altitude, 'f', 1), MockElevation(35.1, 139.2));
        // b.jpg still has no GPS tag at all, so the writer added nothing to it.
        QCOMPARE(tags[1].gpsTagCount, 0);
        QVERIFY(tags[2].latitude.has_value());
        run.close();
    }

    // Photos with positions inside the range and one without: the writer starts by itself and leaves the
    // photo without a position alone; a folder without any position asks nothing of the service.
    void photoWithoutPositionIsLeftAlone()
    {
        QTemporaryDir work;
        const QString photos = work.filePath(QStringLiteral("p"));
        const QString nowhere = work.filePath(QStringLiteral("nowhere"));
        const QDateTime t(QDate(2018, 7, 1), QTime(10, 0));
        QVERIFY(MakePhoto(photos + QStringLiteral("/a.jpg"), t, QPointF(35.1, 139.2)));
        QVERIFY(MakePhoto(photos + QStringLiteral("/b.jpg"), t.addSecs(60)));
        QVERIFY(MakePhoto(nowhere + QStringLiteral("/x.jpg"), t));
        // b.jpg starts with no GPS tags, so any tag found later would have come from the writer.
        QCOMPARE(ReadPhotoTags(photos + QStringLiteral("/b.jpg")).gpsTagCount, 0);
        KartolinRun run(*m_folder);
        run.window->OpenPhotoFolder(photos, false);
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        run.action("ActionGsiGoAboveSeaLevelToExifDB")->trigger();
        // The write question follows the look-up question without the writer action being
        // triggered, so the writer started by itself.
        QCOMPARE(prompt.texts(), (QStringList{ElevationTexts::PhotoLookupQuestion, ElevationTexts::PhotoWriteQuestion,
                                              ElevationTexts::Updated}));
        // Only a.jpg is sent to the service.
        QCOMPARE(m_server->requests().size(), 1);
        const QList<PhotoTags> tags = ReadPhotoTags({photos + QStringLiteral("/a.jpg"), photos + QStringLiteral("/b.jpg")});
        QCOMPARE(QString::number(*tags[0].altitude, 'f', 1), MockElevation(35.1, 139.2));
        QCOMPARE(tags[1].gpsTagCount, 0);

        run.window->OpenPhotoFolder(nowhere, false);
        prompt.clear();
        run.action("ActionGsiGoAboveSeaLevelToExifDB")->trigger();
        QCOMPARE(prompt.texts(), (QStringList{ElevationTexts::PhotoLookupQuestion, ElevationTexts::NoPhotoPositions}));
        // A folder with no positions ends in its own message; the request count is unchanged and
        // the writer stays disabled.
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(!run.action("ActionGsiGoAboveSeaLevelDBToExif")->isEnabled());
        QCOMPARE(ReadPhotoTags(nowhere + QStringLiteral("/x.jpg")).gpsTagCount, 0);
        run.close();
    }

    void allPhotosWithDataStartTheWriter()
    {
        QTemporaryDir work;
        const QString photos = work.filePath(QStringLiteral("p"));
        const QDateTime t(QDate(2018, 7, 1), QTime(10, 0));
        QVERIFY(MakePhoto(photos + QStringLiteral("/a.jpg"), t, QPointF(35.1, 139.2)));
        QVERIFY(MakePhoto(photos + QStringLiteral("/b.jpg"), t.addSecs(60), QPointF(35.2, 139.3)));
        KartolinRun run(*m_folder);
        run.window->OpenPhotoFolder(photos, false);
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        run.action("ActionGsiGoAboveSeaLevelToExifDB")->trigger();
        QCOMPARE(prompt.texts(), (QStringList{ElevationTexts::PhotoLookupQuestion, ElevationTexts::PhotoWriteQuestion,
                                              ElevationTexts::Updated}));
        QVERIFY(!run.action("ActionGsiGoAboveSeaLevelDBToExif")->isEnabled());
        const QList<PhotoTags> tags = ReadPhotoTags({photos + QStringLiteral("/a.jpg"), photos + QStringLiteral("/b.jpg")});
        QCOMPARE(QString::number(*tags[1].altitude, 'f', 1), MockElevation(35.2, 139.3));
        // The grid shows what the photos hold now.
        QCOMPARE(run.db->scalar(QStringLiteral("select count(*) from Exif where GPSAltitude is not null")).toInt(), 2);

        // Looking up again asks the service nothing.
        const qsizetype asked = m_server->requests().size();
        prompt.clear();
        // The queued answers are Yes and then Abort; the request count must still equal the one
        // before the second run.
        prompt.answer(PromptButton::Yes);
        prompt.answer(PromptButton::Abort);
        run.action("ActionGsiGoAboveSeaLevelToExifDB")->trigger();
        QCOMPARE(m_server->requests().size(), asked);
        run.close();
    }

    void stoppingATrackLookUpHalfWay()
    {
        QTemporaryDir work;
        const QString gpx = work.filePath(QStringLiteral("walk.gpx"));
        QVERIFY(WriteGpx(gpx, track(12)));
        KartolinRun run(*m_folder);
        run.window->OpenGpxFile(gpx);
        QVERIFY(run.action("ActionGsiGoAboveSeaLevelToGpxDB")->isEnabled());
        int requests = 0;
        // On the fifth request the overlay must be visible with a total of 12. The stop click is
        // queued on a zero timer, so it runs from the event loop after the handler has returned.
        m_onRequest = [&](const MockHttpServer::Request &) {
            if (++requests == 5) {
                auto *overlay = run.window->findChild<TLookupOverlay *>(QStringLiteral("LookupOverlay"));
                QVERIFY(overlay && overlay->isVisible());
                QVERIFY(overlay->countLabel()->text().endsWith(QStringLiteral(" / 12")));
                QTimer::singleShot(0, overlay->stopButton(), &QPushButton::click);
            }
        };
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        run.action("ActionGsiGoAboveSeaLevelToGpxDB")->trigger();
        const int done = run.db->scalar(QStringLiteral("select count(*) from RevGeoMetriHistory")).toInt();
        // Requests already under way may still be answered after the stop, so done can exceed 5
        // but stays below 12.
        QVERIFY2(done >= 5 && done < 12, qPrintable(QString::number(done)));
        QCOMPARE(prompt.texts(), (QStringList{ElevationTexts::TrackLookupQuestion, ElevationTexts::Stopped(done, 12)}));
        QVERIFY(!run.action("ActionGsiGoAboveSeaLevelDBToNewGpxFile")->isEnabled());
        // The answers received before the stop are saved to the file, and no new GPX file is
        // written.
        QCOMPARE(fileHistoryRows(), done); // what was answered is kept
        QVERIFY(!QFile::exists(ElevationGpxFileNameFor(gpx)));

        // The next run asks only for the rest and offers the new file.
        m_onRequest = {};
        prompt.clear();
        // The second run answers OK to the look-up and Abort to the write question, so no file is
        // saved, yet the new-file action becomes enabled.
        prompt.answer(PromptButton::OK);
        prompt.answer(PromptButton::Abort);
        const qsizetype before = m_server->requests().size();
        run.action("ActionGsiGoAboveSeaLevelToGpxDB")->trigger();
        // Only the 12 - done points still missing are requested.
        QCOMPARE(m_server->requests().size() - before, 12 - done);
        QCOMPARE(prompt.texts().last(), ElevationTexts::TrackWriteQuestion);
        QVERIFY(run.action("ActionGsiGoAboveSeaLevelDBToNewGpxFile")->isEnabled());
        run.close();
    }

    void newGpxFileWithGroundElevations()
    {
        QTemporaryDir work;
        const QString gpx = work.filePath(QStringLiteral("walk.gpx"));
        QList<TrackPoint> points = track(3);
        // Worked case: the extra point at 10°, 10° is outside the range, so it keeps its own 55 m
        // while the first point gets the mock service's elevation.
        points.append({points.last().utc.addSecs(10), 10.0, 10.0, 55.0}); // outside the service's range
        QVERIFY(WriteGpx(gpx, points));
        QFile original(gpx);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        original.close();

        KartolinRun run(*m_folder);
        run.window->OpenGpxFile(gpx);
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        const QString newFile = work.filePath(QStringLiteral("地理院標高_walk.gpx"));
        // Every question is answered OK, including the write question, so the new file is saved
        // and then opened.
        prompt.setRule([](const ScriptedPrompt::Asked &) { return PromptButton::OK; });
        // Queued before the trigger, because the save-as dialog opens inside the command.
        saveAsInNextDialog(newFile);
        run.action("ActionGsiGoAboveSeaLevelToGpxDB")->trigger();
        QCOMPARE(prompt.texts(), (QStringList{ElevationTexts::TrackLookupQuestion, ElevationTexts::TrackWriteQuestion,
                                              newFile + QStringLiteral("を保存しました\r\n\r\n") + newFile
                                                  + QStringLiteral("を開きます")}));
        // The new file is now the loaded track, with the ground elevations.
        QCOMPARE(KartolinSession::current().gpxFileName, newFile);
        QCOMPARE(run.rows("Gpx"), 4);
        QCOMPARE(run.db->scalar(QStringLiteral("select Ele from Gpx order by UTC limit 1")).toDouble(),
                 MockElevation(35.0, 139.0).toDouble());
        QCOMPARE(run.db->scalar(QStringLiteral("select Ele from Gpx order by UTC desc limit 1")).toDouble(), 55.0);
        // The source GPX file's bytes are unchanged; only the new file holds the ground
        // elevations.
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), before);
        QVERIFY(!run.action("ActionGsiGoAboveSeaLevelDBToNewGpxFile")->isEnabled()); // a GPX file was loaded
        run.close();
    }

    void failingServiceEndsTheRun()
    {
        QTemporaryDir work;
        const QString gpx = work.filePath(QStringLiteral("walk.gpx"));
        QList<TrackPoint> points = track(2);
        // The third point is at latitude 89, where the mock server answers HTTP 500.
        points.append({points.last().utc.addSecs(10), 89.0, 139.0, 1.0}); // the mock answers 500 here
        QVERIFY(WriteGpx(gpx, points));
        KartolinRun run(*m_folder);
        run.window->OpenGpxFile(gpx);
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        run.action("ActionGsiGoAboveSeaLevelToGpxDB")->trigger();
        // Two messages: the look-up question, then the error naming HTTP 500.
        QCOMPARE(prompt.asked().size(), 2);
        QCOMPARE(prompt.asked().last().kind, PromptKind::Error);
        QVERIFY(prompt.asked().last().text.contains(QStringLiteral("HTTP 500")));
        QVERIFY(!run.action("ActionGsiGoAboveSeaLevelDBToNewGpxFile")->isEnabled());
        // The two points answered before the failure stay in the running connection, but none of
        // them reach the database file.
        QCOMPARE(run.db->scalar(QStringLiteral("select count(*) from RevGeoMetriHistory")).toInt(), 2);
        QCOMPARE(fileHistoryRows(), 0); // nothing saved by a failed run
        run.close();
    }

    void municipalityTableRebuild()
    {
        KartolinRun run(*m_folder);
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        run.action("ActionMakeMuniTable")->trigger();
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("地名テーブルを再作成しました")});
        // The rebuilt table holds the mock service's four municipalities, and the processing
        // overlay is gone or hidden afterwards.
        QCOMPARE(run.rows("Muni"), 4);
        auto *overlay = run.window->findChild<QWidget *>(QStringLiteral("ProcessingForm"));
        QVERIFY(!overlay || !overlay->isVisible());

        // A failed download changes nothing and says why.
        m_server->setHandler([](const MockHttpServer::Request &) {
            MockHttpServer::Reply r;
            r.status = 503;
            return r;
        });
        prompt.clear();
        run.action("ActionMakeMuniTable")->trigger();
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().kind, PromptKind::Error);
        // The error names the failed download's path, and the table keeps its four rows.
        QVERIFY(prompt.asked().first().text.contains(QStringLiteral("/js/muni.js")));
        QCOMPARE(run.rows("Muni"), 4);
        run.close();
    }

private:
    // Worked name: /w/walk.gpx gives /w/地理院標高_walk.gpx in the same folder, the name whose absence
    // the stop test checks.
    static QString ElevationGpxFileNameFor(const QString &gpx)
    {
        return QFileInfo(gpx).dir().filePath(QStringLiteral("地理院標高_") + QFileInfo(gpx).fileName());
    }

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<MockHttpServer> m_server;
    // Called on each request from the server handler; an empty hook is skipped.
    std::function<void(const MockHttpServer::Request &)> m_onRequest;
};

QTEST_MAIN(TestElevationCommands)
#include "test_elevation_commands.moc"
