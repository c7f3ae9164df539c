// The main window's commands of the web services: the four elevation commands of "地理院標高(&Y)" and
// the municipality table rebuild of "ツール". The work is the core's; this wires it to the window.

#include "mainwindow/MainForm.h"

#include "mainwindow/ConfigForm.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "elevation/ui/ElevationCommands.h"
#include "geocoding/ui/MuniTableCommand.h"
#include "geotag/GridModels.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QTableView>

void TMainForm::setupServiceCommands()
{
    if (!db())
        return; // without the data module the commands stay disabled
    ElevationCommandContext c;
    c.window = this;
    c.db = db();
    c.memo = MemoDebug;
    c.progressBar = ProgressBar1;
    c.toExifDB = ActionGsiGoAboveSeaLevelToExifDB;
    c.dbToExif = ActionGsiGoAboveSeaLevelDBToExif;
    c.toGpxDB = ActionGsiGoAboveSeaLevelToGpxDB;
    c.dbToNewGpxFile = ActionGsiGoAboveSeaLevelDBToNewGpxFile;
    // Each callback captures the window by pointer, so the commands object reaches the grids,
    // models, dialogs and helpers only through these lambdas, and they stay usable only while the
    // window exists.
    c.photoGridCentre = [this] { return photoGridCentre(); };
    c.gpxGridCentre = [this] { return GpxDBGrid->mapToGlobal(GpxDBGrid->rect().center()); };
    c.keepBackup = [this] { return OriginalCheckBox->isChecked(); };
    c.deleteInquiry = [this] { actionDeleteInquiry(); };
    c.reimportPhotos = [this] { importPhotoFolder(); };
    c.openGpxFile = [this](const QString &file) { OpenGpxFile(file); };
    // The column and refresh callbacks test m_models at each call, so they do nothing while the
    // window has no grid models.
    c.showPhotoElevationColumn = [this](bool visible) {
        if (m_models)
            m_models->exifInq()->setColumnVisible(ExifInqModel::GsiGoAboveSeaLevel2, visible);
    };
    c.showTrackElevationColumn = [this](bool visible) {
        if (m_models)
            m_models->gpx()->setColumnVisible(GpxModel::GsiGoAboveSeaLevel2, visible);
    };
    c.refreshElevations = [this] {
        if (m_models)
            m_models->refresh(DbTable::RevGeoMetriHistory);
    };
    c.setBusy = [this](bool busy, const QString &doing) { setBusy(busy, doing); };
    // The chosen path is returned, or an empty string when the dialog is cancelled or no file is
    // selected, so the caller can tell a cancel from a choice.
    c.chooseNewGpxFile = [this](const QString &suggested) {
        QFileDialog dialog(this, QString(), suggested, QStringLiteral("GPXファイル (*.gpx *.GPX)"));
        dialog.setObjectName(QStringLiteral("ElevationGpxSaveDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // When the typed name has no suffix, the dialog appends this one.
        dialog.setDefaultSuffix(QStringLiteral("Gpx"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The suggested path is both the dialog's starting point and, through its bare file name,
        // the preselected name.
        dialog.selectFile(QFileInfo(suggested).fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    c.reportFailure = [this](const QString &error) { reportFailure(error); };
    // The context is copied into the commands object here, so the actions must be connected after
    // it exists.
    m_elevationCommands = new TElevationCommands(c, this);

    connect(ActionGsiGoAboveSeaLevelToExifDB, &QAction::triggered, m_elevationCommands,
            &TElevationCommands::ActionGsiGoAboveSeaLevelToExifDB);
    connect(ActionGsiGoAboveSeaLevelDBToExif, &QAction::triggered, m_elevationCommands,
            &TElevationCommands::ActionGsiGoAboveSeaLevelDBToExif);
    connect(ActionGsiGoAboveSeaLevelToGpxDB, &QAction::triggered, m_elevationCommands,
            &TElevationCommands::ActionGsiGoAboveSeaLevelToGpxDB);
    connect(ActionGsiGoAboveSeaLevelDBToNewGpxFile, &QAction::triggered, m_elevationCommands,
            &TElevationCommands::ActionGsiGoAboveSeaLevelDBToNewGpxFile);

    // Execution only gets here with a database, so in practice this enables the action.
    ActionMakeMuniTable->setEnabled(db() != nullptr);
    // The click reads db() again when it fires rather than keeping the pointer, so a database that
    // has since gone makes the click do nothing.
    connect(ActionMakeMuniTable, &QAction::triggered, this, [this] {
        if (TKartolinDB *database = db())
            RunMakeMuniTableCommand(*database);
    });
}
