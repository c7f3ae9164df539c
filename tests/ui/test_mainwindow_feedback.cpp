// What the main window tells and shows around its commands: the recent-files menu after it was opened
// empty, coordinate columns wide enough for the chosen format and a split that shows the track's
// coordinates, a summary that goes with the analysis it describes, the bulk write's progress from
// ExifTool's own count, a photo that cannot be opened, a remembered folder without photos, and where
// the GPX load's overlay stands.

#include "test_mainwindow_support.h"
#include "test_screen_support.h"

#include "../GeoFixtures.h"

#include "base/KartolinFunc.h"
#include "base/gui/ShellOpen.h"
#include "base/KartolinSettings.h"
#include "base/ProcessRunner.h"
#include "base/UserPrompt.h"
#include "widgets/ProcessingForm.h"
#include "db/Formats.h"
#include "geotag/GridModels.h"
#include "photoimport/PhotoImport.h"

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>

using namespace geofixtures;

namespace {

// Records what the please-wait overlay was asked to show, with the status bar's text at that moment.
class RecordingOverlay : public ProcessingOverlay
{
public:
    // One Shown is appended per showMessage call, so the list keeps the order in which the overlay
    // was asked to show its messages.
    struct Shown
    {
        QString message;
        // Holds the global point the caller asked the overlay to centre on, or nothing when the
        // caller gave no point.
        std::optional<QPoint> centre;
        QString status;
    };
    // Registers itself as the process-wide overlay on construction and unregisters on destruction,
    // so it records only while alive; since m_run is a reference, it must be destroyed before the
    // KartolinRun it reads from.
    explicit RecordingOverlay(const KartolinRun &run) : m_run(run) { SetProcessingOverlay(this); }
    ~RecordingOverlay() override { SetProcessingOverlay(nullptr); }

    void showMessage(const QString &message, std::optional<QPoint> centre) override
    {
        // The status text is read at the moment of the call, so a later change to StatusPanel1
        // does not alter what was recorded.
        shown.append({message, centre, m_run.labelText("StatusPanel1")});
    }
    // Closing and progress calls are accepted but not recorded; only messages matter to the tests
    // using this class.
    void closeOverlay() override {}
    void setProgressMaximum(int) override {}
    void setProgressValue(int) override {}

    QList<Shown> shown;

private:
    const KartolinRun &m_run;
};

// Three photos taken along a three-point track (the first two between points, the third far after).
void makeWalk(const QString &photos)
{
    // QVERIFY inside a helper returns from the helper only, so a failure here is recorded but the
    // calling test goes on. If P1 at 10:00:30 falls inside the track running from 01:00 to 01:02
    // UTC, the photo clock is about nine hours ahead, and P3 at 12:00:00 then lands about 58
    // minutes past the last point.
    QVERIFY(MakePhotos(photos, {{QStringLiteral("P1.jpg"), QStringLiteral("2018:07:11 10:00:30")},
                                {QStringLiteral("P2.jpg"), QStringLiteral("2018:07:11 10:01:00")},
                                {QStringLiteral("P3.jpg"), QStringLiteral("2018:07:11 12:00:00")}}));
    QVERIFY(WriteGpx(photos + QStringLiteral("/walk.gpx"),
                     {{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, 100.0},
                      {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.001, 139.001, 101.0},
                      {Utc(QStringLiteral("2018-07-11 01:02:00")), 35.002, 139.002, 102.0}}));
}

// The fields whose values are coordinates or elevations, by grid.
bool isPositionColumn(const QString &field)
{
    // Built once on first call; contains() compares exact, case-sensitive names, so a field
    // missing from this list is never size-checked.
    static const QStringList names{
        QStringLiteral("GPSLatitude"), QStringLiteral("GPSLongitude"), QStringLiteral("GPSLatS2"),
        QStringLiteral("GPSLonS2"),    QStringLiteral("GPSAltitude"),  QStringLiteral("ToBeLat"),
        QStringLiteral("ToBeLon"),     QStringLiteral("ToBeLatS"),     QStringLiteral("ToBeLonS"),
        QStringLiteral("ToBeEle"),     QStringLiteral("Lat"),          QStringLiteral("Lon"),
        QStringLiteral("LatS"),        QStringLiteral("LonS"),         QStringLiteral("Ele"),
        QStringLiteral("GpsLat"),      QStringLiteral("GpsLon"),       QStringLiteral("GpsLatS"),
        QStringLiteral("GpsLonS")};
    return names.contains(field);
}

// The widest texts a coordinate column shows at the far end of the coordinate range.
QStringList extremeTexts(const QString &field, const QString &format)
{
    // S2 columns show text from ParseCoordinate, and S columns show degree-minute-second text.
    // Values just short of the range limits give the most degree digits plus a minus sign, which
    // makes the widest text.
    if (field.endsWith(QLatin1String("S2")))
        return {ParseCoordinate(QStringLiteral("-179.99999"), CoordinateKind::Lng).markText,
                ParseCoordinate(QStringLiteral("-89.99999"), CoordinateKind::Lat).markText};
    if (field.endsWith(QLatin1Char('S')))
        return {DegToDmsMark(-179.99999), DegToDmsMark(179.99999)};
    // Elevation columns use the grid's own format, and a negative value with many digits gives a
    // long text.
    if (field.contains(QLatin1String("Ele")) || field.contains(QLatin1String("Alt")))
        return {FormatFloat(format, -9999.99999999), FormatFloat(format, 8848.86)};
    // Both the near-limit value and -180 itself are measured, so the column must fit whichever
    // text the chosen decimals produce at the edge of the range.
    return {FormatFloat(format, -179.999999999999), FormatFloat(format, -180.0)};
}

} // namespace

class TestMainWindowFeedback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around every test function and every data row, so each run
    // starts in an empty temporary directory.
    void init() { m_work = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_work.reset(); }

    void reopenMenuFillsAfterItWasEmpty_data()
    {
        QTest::addColumn<bool>("firstRun"); // else: the lists were deleted with "ファイル履歴の削除"
        QTest::newRow("first run") << true;
        QTest::newRow("after deleting the lists") << false;
    }
    void reopenMenuFillsAfterItWasEmpty()
    {
        QFETCH(bool, firstRun);
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("写真"));
        MakePlainPhotos(photos, 1);
        const QString track = m_work->filePath(QStringLiteral("track.gpx"));
        MakeGpx(track, 3);
        KartolinRun run(folder);
        // The scripted prompt must be in place before the delete action runs, so any question that
        // action asks is answered instead of blocking.
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        auto *reopen = run.child<QMenu>("ReopenMenu");
        if (!firstRun) {
            // Opening a folder first gives the list an entry, and the check below shows the menu
            // was enabled, so the delete really brings it back from a filled state to an empty
            // one.
            run.window->OpenPhotoFolder(photos, false);
            QVERIFY(reopen->menuAction()->isEnabled());
            run.action("ActionDeleteFileList")->trigger();
        }
        // An empty sub-menu is never popped up (under X11 it would not come up again once it had been).
        QVERIFY(!reopen->menuAction()->isEnabled());

        // After being empty, a new photo folder and track must enable the sub-menu again.
        run.window->OpenPhotoFolder(photos, false);
        run.window->OpenGpxFile(track);
        QVERIFY(reopen->menuAction()->isEnabled());
        // Showing a popup is asynchronous, so QTRY_VERIFY polls until the menu is visible before
        // its geometry is read.
        reopen->popup(run.window->mapToGlobal(QPoint(20, 20)));
        QTRY_VERIFY(reopen->isVisible());
        // Each entry must have a non-empty rectangle lying wholly inside the menu; an entry that
        // was not laid out would give an empty or clipped one.
        for (const char *entry : {"UsedPhotoFolder0", "UsedGpxFile0", "ActionDeleteFileList"}) {
            QAction *a = run.action(entry);
            QVERIFY2(a->isVisible(), entry);
            const QRect r = reopen->actionGeometry(a);
            QVERIFY2(!r.isEmpty() && reopen->rect().contains(r), entry);
        }
        // The most recent entry is numbered 0, and that number comes before the path in the text.
        QCOMPARE(run.action("UsedPhotoFolder0")->text(), QStringLiteral("0 ") + photos);
        QCOMPARE(run.action("UsedGpxFile0")->text(), QStringLiteral("0 ") + track);
        // Hidden here so the popup does not outlive this data row.
        reopen->hide();
    }

    void positionColumnsFitTheChosenFormat_data()
    {
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("form");
        // The second column gives the form: 1 is decimal degrees and 0 is degrees, minutes and
        // seconds, as the row names show.
        QTest::newRow("6 decimals") << 6 << 1;
        QTest::newRow("8 decimals") << 8 << 1;
        QTest::newRow("12 decimals") << 12 << 1;
        QTest::newRow("degrees, minutes, seconds") << 8 << 0;
    }
    void positionColumnsFitTheChosenFormat()
    {
        QFETCH(int, digits);
        QFETCH(int, form);
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("photos"));
        // Negative latitude and longitude, many decimals and a negative elevation make the
        // displayed texts as wide as the data can make them.
        QVERIFY(MakePhotos(photos, {{QStringLiteral("P1.jpg"), QStringLiteral("2018:07:11 10:00:30"), -33.8567844,
                                     -151.2152967, -12.5},
                                    {QStringLiteral("P2.jpg"), QStringLiteral("2018:07:11 10:01:00"), 35.6581,
                                     139.792123456, 3776.24}}));
        // A longitude of -179.123456789 comes close to the widest value the track grid can show.
        QVERIFY(WriteGpx(photos + QStringLiteral("/walk.gpx"),
                         {{Utc(QStringLiteral("2018-07-11 01:00:00")), -35.123456789, -179.123456789, 1234.5},
                          {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.6581, 139.792123456, 8848.86}}));
        KartolinRun run(folder);
        run.window->OpenPhotoFolder(photos, true);
        // Running the inquiry fills InquiryDBGrid, so all three grids have rows when the widths
        // are checked.
        run.action("ActionInquiry")->trigger();
        // The format is changed only after the grids are filled, so the widths checked below must
        // follow the format change and not just the load.
        run.window->setGridDisplay({digits, 2, digits, 10, form});

        for (const char *name : {"ExifDBGrid", "GpxDBGrid", "InquiryDBGrid"}) {
            auto *grid = run.child<QTableView>(name);
            // The cast relies on each of the three grids using a GridModel.
            auto *model = static_cast<GridModel *>(grid->model());
            QVERIFY(model->rowCount() > 0);
            bool anyPositionColumn = false;
            const QFontMetrics metrics(grid->font());
            // For example, a focus-frame margin of 2 pixels gives 2 × (2 + 1) = 6 pixels added to
            // each text width.
            const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
            for (int c = 0; c < model->columnCount(); ++c) {
                // Hidden columns and fields that are not positions are skipped.
                if (grid->isColumnHidden(c) || !isPositionColumn(model->fieldName(c)))
                    continue;
                // The range-edge texts are checked together with every text the rows really show.
                QStringList texts = extremeTexts(model->fieldName(c), model->format(c));
                for (int r = 0; r < model->rowCount(); ++r)
                    texts << model->displayText(r, c);
                for (const QString &text : std::as_const(texts)) {
                    const int needed = metrics.horizontalAdvance(text) + margins;
                    QVERIFY2(grid->columnWidth(c) >= needed,
                             qPrintable(QStringLiteral("%1.%2: \"%3\" needs %4, column is %5")
                                            .arg(QLatin1String(name), model->fieldName(c), text)
                                            .arg(needed)
                                            .arg(grid->columnWidth(c))));
                }
                anyPositionColumn = true;
            }
            QVERIFY2(anyPositionColumn, name); // the grid shows coordinates in the chosen form
        }
    }

    // Every caption of the three grids shows whole, also that of a column shown only later (the GSI
    // elevation "地理院標高(海抜)", wider than its values).
    void captionsShowWhole()
    {
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("photos"));
        QVERIFY(MakePhotos(photos, {{QStringLiteral("P1.jpg"), QStringLiteral("2018:07:11 10:00:30"), 35.1, 139.1, 12.5}}));
        QVERIFY(WriteGpx(photos + QStringLiteral("/walk.gpx"), {{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.1, 139.1, 10.0},
                                                                {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.2, 139.2, 20.0}}));
        KartolinRun run(folder);
        run.window->OpenPhotoFolder(photos, true);
        run.action("ActionInquiry")->trigger();
        bool sawElevationCaption = false;
        for (const char *name : {"ExifDBGrid", "GpxDBGrid", "InquiryDBGrid"}) {
            auto *grid = run.child<QTableView>(name);
            // Captions are measured in bold, the wider way the header can draw them.
            QFont bold = grid->horizontalHeader()->font();
            bold.setBold(true);
            const QFontMetrics metrics(bold);
            // The header margin is counted on both sides of the caption.
            const int margins = 2 * grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, grid->horizontalHeader());
            for (int c = 0; c < grid->model()->columnCount(); ++c) {
                // Columns with no configured width are skipped; every other one is unhidden first,
                // because a hidden column's width reads as 0.
                if (static_cast<GridModel *>(grid->model())->field(c).width <= 0)
                    continue; // never shown
                const QString caption = grid->model()->headerData(c, Qt::Horizontal).toString();
                // Makes sure the elevation caption, which is shown only later, was really checked
                // in at least one grid.
                sawElevationCaption = sawElevationCaption || caption == QStringLiteral("地理院標高(海抜)");
                grid->setColumnHidden(c, false);
                QVERIFY2(grid->columnWidth(c) >= metrics.horizontalAdvance(caption) + margins,
                         qPrintable(QStringLiteral("%1 column %2 \"%3\": %4 < %5")
                                        .arg(QLatin1String(name))
                                        .arg(c)
                                        .arg(caption)
                                        .arg(grid->columnWidth(c))
                                        .arg(metrics.horizontalAdvance(caption) + margins)));
            }
        }
        QVERIFY(sawElevationCaption);
    }

    void defaultSplitShowsTheTrackCoordinates_data()
    {
        QTest::addColumn<int>("form");
        QTest::newRow("decimal") << 1;
        QTest::newRow("degrees, minutes, seconds") << 0;
    }
    void defaultSplitShowsTheTrackCoordinates()
    {
        QFETCH(int, form);
        TestProgramFolder folder;
        // A first run that is then closed writes the settings file; the LatLon format is then set
        // to 0 before the run under test reads it.
        if (form == 0) {
            { KartolinRun(folder).close(); }
            IniFile().writeInteger(IniKeys::Format, IniKeys::LatLon, 0);
        }
        KartolinRun run(folder);
        QCOMPARE(run.window->size(), QSize(1440, 860)); // the first run's size
        auto *grid = run.child<QTableView>("GpxDBGrid");
        // The viewport width leaves out the vertical header and scroll bar, so it is the part of
        // the grid the user can really see.
        const int shown = grid->viewport()->width();
        // The decimal form checks the Lat and Lon columns, and the degree-minute-second form
        // checks LatS and LonS.
        const QList<int> columns = form == 1 ? QList<int>{GpxModel::ID, GpxModel::JST, GpxModel::Lat, GpxModel::Lon, GpxModel::Ele}
                                             : QList<int>{GpxModel::ID, GpxModel::JST, GpxModel::LatS, GpxModel::LonS, GpxModel::Ele};
        for (int c : columns) {
            QVERIFY(!grid->isColumnHidden(c));
            // A column ending beyond the viewport could only be seen by scrolling sideways.
            QVERIFY2(grid->columnViewportPosition(c) + grid->columnWidth(c) <= shown,
                     qPrintable(QStringLiteral("column %1 ends at %2 of %3")
                                    .arg(c)
                                    .arg(grid->columnViewportPosition(c) + grid->columnWidth(c))
                                    .arg(shown)));
        }
        // The photo grid keeps its columns up to the coordinates in view as well.
        auto *photos = run.child<QTableView>("ExifDBGrid");
        // The photo grid's longitude column is chosen to match the coordinate form.
        const int lon = form == 1 ? ExifInqModel::GPSLongitude : ExifInqModel::GPSLonS2;
        QVERIFY(photos->columnViewportPosition(lon) + photos->columnWidth(lon) <= photos->viewport()->width());
    }

    void summaryGoesWithTheAnalysis_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("bulk write and re-import") << QStringLiteral("write");
        QTest::newRow("another track") << QStringLiteral("track");
        QTest::newRow("analysis reset") << QStringLiteral("reset");
        QTest::newRow("clear loading") << QStringLiteral("clear");
    }
    void summaryGoesWithTheAnalysis()
    {
        QFETCH(QString, step);
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("walk"));
        makeWalk(photos);
        MakeGpx(m_work->filePath(QStringLiteral("other.gpx")), 3);
        KartolinRun run(folder);
        ScriptedPrompt prompt; // every question answered with its first button (Yes, OK)
        ScopedPrompt scope(&prompt);
        run.window->OpenPhotoFolder(photos, true);
        run.action("ActionInquiry")->trigger();
        auto *summary = run.child<QTextEdit>("AnalysisRichEdit");
        auto *hint = run.child<QTextEdit>("HintRichEdit");
        // After the inquiry, one photo is counted as not updated, since P3 lies past the end of
        // the track; the hint pane is also filled.
        QVERIFY(summary->toPlainText().contains(QStringLiteral("更新されないファイル  :    1件")));
        QVERIFY(!hint->toPlainText().isEmpty());

        // Each row takes a different route, and every route must leave the analysis table and both
        // text panes empty.
        if (step == QLatin1String("write"))
            run.action("ActionKartolin")->trigger();
        else if (step == QLatin1String("track"))
            run.window->OpenGpxFile(m_work->filePath(QStringLiteral("other.gpx")));
        else if (step == QLatin1String("reset"))
            run.action("ActionDeleteInquiry")->trigger();
        else
            run.action("ActionFileClear")->trigger();
        QCOMPARE(run.rows("Inquiry"), 0);
        QCOMPARE(summary->toPlainText(), QString());
        QCOMPARE(hint->toPlainText(), QString());
    }

    void bulkWriteCountsExifToolsProgress()
    {
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("walk"));
        makeWalk(photos);
        KartolinRun run(folder);
        // A real overlay is used so that its progressChanged signal drives the main window's
        // status-bar progress.
        TProcessingForm overlay;
        SetProcessingOverlay(&overlay);
        QObject::connect(&overlay, &TProcessingForm::progressChanged, run.window.get(), &TMainForm::showProgress);
        // What the overlay and the status bar show at each step, while the photos are written.
        auto *statusBar = run.child<QProgressBar>("ProgressBar1");
        QStringList seen;
        // Qt calls slots in the order they were connected, so showProgress has already updated the
        // status bar when this lambda reads its text.
        QObject::connect(&overlay, &TProcessingForm::progressChanged, &overlay, [&](int maximum, int value) {
            // Only steps taken while the writing message is shown and the maximum is known are
            // recorded, which leaves out other phases and open-ended progress.
            if (overlay.findChild<QLabel *>(QStringLiteral("MessageLabel"))->text() == QStringLiteral("GPS情報を書き込み中！！")
                && maximum > 0)
                seen << QStringLiteral("%1/%2 %3").arg(value).arg(maximum).arg(statusBar->text());
        });
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        run.window->OpenPhotoFolder(photos, true);
        run.action("ActionKartolin")->trigger();
        // The overlay is unregistered before the check, while the local form it points to still
        // exists.
        SetProcessingOverlay(nullptr);
        // With three photos the count goes from 0 to 3, and the status bar matches the overlay at
        // every step.
        QCOMPARE(seen, QStringList({"0/3 0/3", "1/3 1/3", "2/3 2/3", "3/3 3/3"}));
        QVERIFY(!statusBar->isVisible()); // hidden again at the end
    }

    void photoThatCannotBeOpenedIsReported()
    {
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("写真"));
        MakePlainPhotos(photos, 1);
        KartolinRun run(folder);
        run.window->OpenPhotoFolder(photos, false);
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        // The opener is replaced with one that always fails, and the previous one is restored
        // right after the trigger so later tests use it again.
        const ShellOpener previous = SetShellOpener([](const QUrl &) { return false; }); // no xdg-open
        run.action("ActionPhotoOpen")->trigger();
        SetShellOpener(previous);
        // The message puts a CR-LF line break before the full path of the folder's only photo.
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("既定のプログラムで写真を開けませんでした\r\n") + photos
                                             + QStringLiteral("/IMG_0000.jpg")});
        // The failure is shown as an error, not as a question or a notice.
        QCOMPARE(prompt.asked().first().kind, PromptKind::Error);
    }

    void rememberedFolderWithoutPhotosIsReportedOnceAndForgotten()
    {
        TestProgramFolder folder;
        const QString empty = m_work->filePath(QStringLiteral("空のフォルダ"));
        QVERIFY(QDir().mkpath(empty));
        const QString track = m_work->filePath(QStringLiteral("track.gpx"));
        MakeGpx(track, 3);
        { KartolinRun(folder).close(); }
        {
            // The IniFile is scoped so it is gone before the next KartolinRun reads the settings.
            IniFile ini;
            ini.writeString(IniKeys::Files, IniKeys::PhotoFolder, empty);
            ini.writeString(IniKeys::Files, IniKeys::GpxFile, track);
        }
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        {
            // The prompt is installed before the run because the folder is reported during
            // startup.
            KartolinRun run(folder);
            // Exactly one message is shown for the folder.
            QCOMPARE(prompt.texts(), QStringList{FolderNotRecognisedMessage(empty)});
            QVERIFY(prompt.texts().first().startsWith(QStringLiteral("恐れ入りますが、ExifToolがフォルダを認識できません\r\n")));
            // The folder that is not recognised is not shown as the open folder.
            QCOMPARE(run.labelText("PhotoFolderLabel"), QString());
            QCOMPARE(run.rows("Gpx"), 3); // the track is reopened all the same
            run.close();
        }
        // After the run closes, the folder entry is empty in the settings while the track entry is
        // kept.
        QCOMPARE(IniFile().readString(IniKeys::Files, IniKeys::PhotoFolder), QString());
        QCOMPARE(IniFile().readString(IniKeys::Files, IniKeys::GpxFile), track);
        // The recorded texts are cleared so the next run's check sees only its own prompts.
        prompt.clear();
        KartolinRun next(folder);
        QCOMPARE(prompt.texts(), QStringList());
        QCOMPARE(next.rows("Gpx"), 3);
    }

    void gpxLoadOverlayStandsOnTheTrackGrid()
    {
        TestProgramFolder folder;
        const QString track = m_work->filePath(QStringLiteral("track.gpx"));
        MakeGpx(track, 3);
        KartolinRun run(folder);
        // Declared after run, so it is destroyed first and its reference to run stays valid for
        // its whole life.
        RecordingOverlay overlay(run);
        run.window->OpenGpxFile(track);
        QCOMPARE(run.rows("Gpx"), 3);
        QVERIFY(!overlay.shown.isEmpty());
        // Only the first message shown is checked; later ones may follow.
        const RecordingOverlay::Shown &first = overlay.shown.first();
        QCOMPARE(first.message, QStringLiteral("Gpxデータベースを作成中！！"));
        auto *panel = run.child<QWidget>("GpxDBGridPanel");
        QVERIFY(first.centre.has_value());
        // The overlay is centred on the track grid's panel, in global coordinates.
        QCOMPARE(*first.centre, panel->mapToGlobal(panel->rect().center()));
        // This is the status bar's text at the moment the overlay came up.
        QCOMPARE(first.status, QStringLiteral("データベース作成...."));
        QCOMPARE(run.labelText("StatusPanel1"), QString()); // cleared at the end
    }

private:
    // Created again by init for every test function and data row, and released by cleanup.
    std::unique_ptr<QTemporaryDir> m_work;
};

KARTOLIN_LARGE_SCREEN_TEST_MAIN(TestMainWindowFeedback)
#include "test_mainwindow_feedback.moc"
