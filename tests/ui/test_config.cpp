// The settings dialog: its controls with their captions, ranges and defaults, changes that take effect
// in the main window at once, colours through the colour dialog, and the settings file written only
// when the dialog itself closes.

#include "test_mainwindow_support.h"

#include "../GeoFixtures.h"

#include "base/KartolinFunc.h"
#include "base/gui/GuiColors.h"
#include "base/KartolinSettings.h"
#include "geotag/GridModels.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

using namespace IniKeys;
using namespace geofixtures;

namespace {

// Looks up a named control inside the settings dialog. Callers dereference the result at once, so
// a missing name ends the whole run with qFatal instead of crashing on a null pointer.
template <typename T>
T *configChild(const KartolinRun &run, const char *name)
{
    T *c = run.config()->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// Photos P1 (interpolated), P2 (nearest point) and P3 (not updated) against a three-point track,
// analysed; directly in the tables, no ExifTool needed.
void loadAnalysedRows(KartolinRun &run)
{
    // Worked times: P1 at 10:00:30 lies halfway between the 10:00 and 10:01 points, P2 at 10:04:10
    // is 10 s past the last point, and P3 at 12:00 is two hours after it.
    TKartolinDB &db = *run.db;
    {
        // The inner block limits the change scope to the inserts; it ends before the interval is
        // set and the inquiry runs.
        DbChangeScope change(db, DbTables(DbTable::Exif) | DbTable::Gpx);
        QVERIFY(InsertPhotoRow(db, QStringLiteral("P1.jpg"), QStringLiteral("2018-07-11 10:00:30")));
        QVERIFY(InsertPhotoRow(db, QStringLiteral("P2.jpg"), QStringLiteral("2018-07-11 10:04:10")));
        QVERIFY(InsertPhotoRow(db, QStringLiteral("P3.jpg"), QStringLiteral("2018-07-11 12:00:00")));
        QVERIFY(InsertTrackRow(db, QStringLiteral("2018-07-11 10:00:00"), 35.5, 139.25, 100));
        QVERIFY(InsertTrackRow(db, QStringLiteral("2018-07-11 10:01:00"), 35.501, 139.251, 101));
        QVERIFY(InsertTrackRow(db, QStringLiteral("2018-07-11 10:04:00"), 35.502, 139.252, 102));
    }
    // The inquiry reads the completion interval from this main-window spin box, so it is set
    // before the action runs.
    run.window->findChild<QSpinBox *>(QStringLiteral("CompletionIntervalSpinEdit"))->setValue(60);
    run.action("ActionInquiry")->trigger();
    // One inquiry row for each of the three photos, whatever their outcome.
    QCOMPARE(run.rows("Inquiry"), 3);
}

// Opening the colour dialog blocks inside the click, so this is queued before the click. It
// re-queues itself until a QColorDialog is the active modal widget, then sets the colour and calls
// accept or reject by name.
void chooseColourInNextDialog(const QColor &colour, bool accept)
{
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            chooseColourInNextDialog(colour, accept);
            return;
        }
        dialog->setCurrentColor(colour);
        QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
    });
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsWithCaptionsRangesAndDefaults()
    {
        TestProgramFolder folder;
        KartolinRun run(folder);
        TConfigForm *config = run.config();
        // The dialog exists hidden from the start. The action shows it without making it modal, so
        // the main window stays usable while it is open.
        QVERIFY(!config->isVisible());
        run.action("ActionConfigSet")->trigger();
        QVERIFY(config->isVisible());
        QVERIFY(!config->isModal());
        QCOMPARE(config->windowTitle(), QStringLiteral("設定"));

        QCOMPARE(configChild<QCheckBox>(run, "ShowInquiryPageCheckBox")->text(), QStringLiteral("解析結果テーブルページ"));
        QVERIFY(configChild<QCheckBox>(run, "ShowInquiryPageCheckBox")->isChecked());
        // Each spin box's minimum, maximum and default, checked in one loop.
        const struct { const char *name; int min, max, def; } digits[] = {
            {"ExifLatLonEdit", 4, 12, 6}, {"ExifEleEdit", 0, 2, 1}, {"GpxLatLonEdit", 4, 12, 6}, {"GpxEleEdit", 0, 10, 1}};
        for (const auto &d : digits) {
            auto *edit = configChild<QSpinBox>(run, d.name);
            QCOMPARE(edit->minimum(), d.min);
            QCOMPARE(edit->maximum(), d.max);
            QCOMPARE(edit->value(), d.def);
        }
        auto *form = configChild<QGroupBox>(run, "LatLangFormRadioGroup");
        QCOMPARE(form->title(), QStringLiteral("緯度、経度表示形式"));
        QCOMPARE(configChild<QRadioButton>(run, "LatLangFormRadioGroupItem0")->text(), QStringLiteral("度分秒"));
        // The second format button is the one checked by default, not the degrees-minutes-seconds
        // one.
        QVERIFY(configChild<QRadioButton>(run, "LatLangFormRadioGroupItem1")->isChecked());
        QCOMPARE(configChild<QGroupBox>(run, "ReGeocodingServiceRadioGroup")->title(),
                 QStringLiteral("逆ジオコーデングサービスの選択"));
        QStringList services;
        for (const char *n : {"ReGeocodingServiceRadioGroupItem0", "ReGeocodingServiceRadioGroupItem1",
                              "ReGeocodingServiceRadioGroupItem2"})
            services << configChild<QRadioButton>(run, n)->text();
        QCOMPARE(services, QStringList({"国土地理院", "農業・食品産業技術総合研究機構", "Yahoo"}));
        QVERIFY(configChild<QRadioButton>(run, "ReGeocodingServiceRadioGroupItem0")->isChecked());
        QCOMPARE(configChild<QCheckBox>(run, "AutoGpxReadCheckBox")->text(),
                 QStringLiteral("写真と同じフォルダにGpxがある場合は自動読込みする"));
        QCOMPARE(configChild<QCheckBox>(run, "AutoOpenPreviousDataCheckBox")->text(),
                 QStringLiteral("起動時に前回終了時のデータを開く"));
        QStringList colourButtons;
        for (const char *n : {"ColorButton1", "ColorButton2", "ColorButton3"})
            colourButtons << configChild<QPushButton>(run, n)->text();
        QCOMPARE(colourButtons, QStringList({"線形補間で更新", "直近データで更新", "更新されない"}));
        // The default row colours live on the main window, which the grids read for their
        // foreground colours.
        QCOMPARE(run.window->FontColor1, QColor(0, 0, 119));
        QCOMPARE(run.window->FontColor2, QColor(0, 128, 0));
        QCOMPARE(run.window->FontColor3, QColor(208, 0, 0));
        // The sample labels show the time the dialog was shown.
        QVERIFY(!configChild<QLabel>(run, "LabelCl1")->text().isEmpty());
    }

    void changesApplyAtOnceAndAreStoredWhenTheDialogCloses()
    {
        TestProgramFolder folder;
        {
            KartolinRun run(folder);
            run.action("ActionConfigSet")->trigger();
            auto *pages = run.child<QTabWidget>("PageControl1");
            // Each change takes effect in the main window at once: the inquiry tab hides,
            // AutoGpxFileRead clears and the grids' elevation digits change, all while the dialog
            // is still open.
            configChild<QCheckBox>(run, "ShowInquiryPageCheckBox")->setChecked(false);
            QVERIFY(!pages->isTabVisible(pages->indexOf(run.child<QWidget>("InquiryTabSheet"))));
            configChild<QCheckBox>(run, "AutoGpxReadCheckBox")->setChecked(false);
            QVERIFY(!run.window->AutoGpxFileRead);
            configChild<QSpinBox>(run, "GpxEleEdit")->setValue(3);
            QCOMPARE(run.window->gridDisplay().gpxEleDigits, 3);
            configChild<QRadioButton>(run, "ReGeocodingServiceRadioGroupItem2")->setChecked(true);
            configChild<QCheckBox>(run, "AutoOpenPreviousDataCheckBox")->setChecked(false);

            QVERIFY(!IniFile().hasKey(Digits, GpxEle)); // nothing written while the dialog is open
            QVERIFY(QTest::qWaitForWindowActive(run.config()));
            // Escape closes the dialog, and that close is what writes the settings file, as the
            // load right after shows.
            QTest::keyClick(configChild<QSpinBox>(run, "GpxEleEdit"), Qt::Key_Escape);
            QVERIFY(!run.config()->isVisible());
            const ConfigSettings stored = ConfigSettings::load(IniFile());
            QVERIFY(!stored.showInquiryPage);
            QVERIFY(!stored.autoGpxRead);
            QVERIFY(!stored.autoOpenPreviousData);
            QCOMPARE(stored.gpxEleDigits, 3);
            QCOMPARE(stored.geocodingService, 2);
            QVERIFY(SettingsFileText().contains(QStringLiteral("[表示桁数]")));

            // Changed again, and the program ends with the dialog open: not stored.
            run.action("ActionConfigSet")->trigger();
            configChild<QSpinBox>(run, "GpxEleEdit")->setValue(7);
            // Closing the program with the dialog open does not write 7; the next load still reads
            // the 3 stored when the dialog itself closed.
            run.close();
        }
        QCOMPARE(ConfigSettings::load(IniFile()).gpxEleDigits, 3);
        // A fresh run applies the stored settings at start-up: the tab stays hidden, automatic GPX
        // reading stays off and service 2 is selected.
        KartolinRun next(folder);
        auto *pages = next.child<QTabWidget>("PageControl1");
        QVERIFY(!pages->isTabVisible(pages->indexOf(next.child<QWidget>("InquiryTabSheet"))));
        QVERIFY(!next.window->AutoGpxFileRead);
        QCOMPARE(next.config()->geocodingService(), 2);
    }

    // With reopen off, the next run starts empty even though the folder name was written. A folder
    // opened during that run is still written at close, so turning reopen back on makes the third
    // run open it with its one photo.
    void reopenOffDiscardsNamesButStillWritesThem()
    {
        TestProgramFolder folder;
        QTemporaryDir work;
        const QString photos = work.filePath(QStringLiteral("p"));
        MakePlainPhotos(photos);
        {
            KartolinRun run(folder);
            run.window->OpenPhotoFolder(photos, false);
            run.action("ActionConfigSet")->trigger();
            configChild<QCheckBox>(run, "AutoOpenPreviousDataCheckBox")->setChecked(false);
            run.config()->close();
            run.close();
        }
        {
            KartolinRun run(folder);
            QCOMPARE(run.rows("Exif"), 0);
            QVERIFY(run.window->PhotoFolder().isEmpty());
            run.window->OpenPhotoFolder(photos, false); // opened during the run: written at close
            run.action("ActionConfigSet")->trigger();
            configChild<QCheckBox>(run, "AutoOpenPreviousDataCheckBox")->setChecked(true);
            run.config()->close();
            run.close();
        }
        KartolinRun next(folder);
        QCOMPARE(next.window->PhotoFolder(), photos);
        QCOMPARE(next.rows("Exif"), 1);
    }

    void displaySettingsReachTheGrids()
    {
        TestProgramFolder folder;
        KartolinRun run(folder);
        loadAnalysedRows(run);
        auto *photoGrid = run.child<QTableView>("ExifDBGrid");
        auto *photos = static_cast<ExifInqModel *>(photoGrid->model());
        auto *inquiry = static_cast<InquiryModel *>(run.child<QTableView>("InquiryDBGrid")->model());
        auto *track = static_cast<GpxModel *>(run.child<QTableView>("GpxDBGrid")->model());
        // Worked value: P1 is halfway between 35.5 and 35.501, so 35.5005, shown with the default
        // six digits as 35.500500.
        QCOMPARE(photos->displayText(0, ExifInqModel::ToBeLat), QStringLiteral("35.500500"));
        QCOMPARE(track->displayText(0, GpxModel::Ele), QStringLiteral("100.0"));

        run.action("ActionConfigSet")->trigger();
        configChild<QSpinBox>(run, "ExifLatLonEdit")->setValue(8);
        // Eight digits reach both the photo grid and the inquiry grid. The inquiry row is found
        // through the photo's Exif ID, since the two grids need not share a row order.
        QCOMPARE(photos->displayText(0, ExifInqModel::ToBeLat), QStringLiteral("35.50050000"));
        QCOMPARE(inquiry->displayText(inquiry->rowOfExifId(photos->rawValue(0, QStringLiteral("ID")).toLongLong()),
                                      InquiryModel::GpsLat),
                 QStringLiteral("35.50050000"));
        // Zero digits show the 100 m elevation with no decimal part.
        configChild<QSpinBox>(run, "GpxEleEdit")->setValue(0);
        QCOMPARE(track->displayText(0, GpxModel::Ele), QStringLiteral("100"));

        // Degrees-minutes-seconds: the decimal columns hide, the text columns show, in all three grids.
        QVERIFY(!photoGrid->isColumnHidden(ExifInqModel::ToBeLat));
        QVERIFY(photoGrid->isColumnHidden(ExifInqModel::ToBeLatS));
        // Choosing degrees-minutes-seconds swaps the hidden and shown columns in all three grids
        // at once.
        configChild<QRadioButton>(run, "LatLangFormRadioGroupItem0")->setChecked(true);
        QVERIFY(photoGrid->isColumnHidden(ExifInqModel::ToBeLat));
        QVERIFY(!photoGrid->isColumnHidden(ExifInqModel::ToBeLatS));
        QVERIFY(run.child<QTableView>("GpxDBGrid")->isColumnHidden(GpxModel::Lat));
        QVERIFY(!run.child<QTableView>("GpxDBGrid")->isColumnHidden(GpxModel::LatS));
        QVERIFY(run.child<QTableView>("InquiryDBGrid")->isColumnHidden(InquiryModel::GpsLat));

        // The form-size command applies the digits again and fits the photo panel to its columns, unless
        // that would push the track's number, time, coordinates and elevation out of sight.
        run.action("ActionMainFormSizeSet")->trigger();
        // Sums the widths of the visible photo columns only. The panel may be at most 50 px wider
        // than that sum, and the track's elevation column must still end inside its viewport.
        int columns = 0;
        for (int c = 0; c < photos->columnCount(); ++c)
            columns += photoGrid->isColumnHidden(c) ? 0 : photoGrid->columnWidth(c);
        const int panel = run.child<QWidget>("ExifDBGridPanel")->width();
        auto *trackGrid = run.child<QTableView>("GpxDBGrid");
        QVERIFY(trackGrid->columnViewportPosition(GpxModel::Ele) + trackGrid->columnWidth(GpxModel::Ele)
                <= trackGrid->viewport()->width());
        QVERIFY(panel <= columns + 50);
    }

    void colourChosenInTheDialogRecoloursTheRows_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void colourChosenInTheDialogRecoloursTheRows()
    {
        QFETCH(bool, accept);
        TestProgramFolder folder;
        KartolinRun run(folder);
        loadAnalysedRows(run);
        auto *photos = static_cast<ExifInqModel *>(run.child<QTableView>("ExifDBGrid")->model());
        // ToBe 2 marks the photo updated from the nearest point, P2, whose rows use FontColor2.
        int nearestRow = -1;
        for (int r = 0; r < photos->rowCount(); ++r) {
            if (photos->rawValue(r, QStringLiteral("ToBe")).toInt() == 2)
                nearestRow = r;
        }
        QVERIFY(nearestRow >= 0);
        auto colourOf = [&] {
            return photos->data(photos->index(nearestRow, ExifInqModel::FileName), Qt::ForegroundRole).value<QColor>();
        };
        QCOMPARE(colourOf(), QColor(0, 128, 0));

        run.action("ActionConfigSet")->trigger();
        const QColor orange(255, 128, 0);
        // Queued before the click, since the click blocks until the colour dialog closes.
        chooseColourInNextDialog(orange, accept);
        QTest::mouseClick(configChild<QPushButton>(run, "ColorButton2"), Qt::LeftButton);
        // Cancelling keeps the default green; choosing replaces it everywhere at once.
        const QColor expected = accept ? orange : QColor(0, 128, 0);
        QCOMPARE(run.window->FontColor2, expected);
        QCOMPARE(colourOf(), expected);
        // The sample label carries the colour in its style sheet, under the colour's name.
        QVERIFY(configChild<QLabel>(run, "LabelCl2")->styleSheet().contains(expected.name()));
        // The dialog's own close writes the colour, stored as the integer that ColorToWinInt makes
        // from ToRgbColor.
        run.config()->close();
        QCOMPARE(IniFile().readInteger(GridColor, Color2, 0), ColorToWinInt(ToRgbColor(expected)));
    }
};

// QTEST_MAIN creates the QApplication that the main window and the settings dialog need.
QTEST_MAIN(TestConfig)
#include "test_config.moc"
