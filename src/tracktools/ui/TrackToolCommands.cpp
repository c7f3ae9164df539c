/*
 * Runs the main window's track and export commands against the database, the session and the
 * window's two grids. The window passes in itself, a function that returns the current GridModels
 * (which may be null), and the track and photo grids. Most commands check their preconditions,
 * pick a target with chooseSaveFile, refuse a target that would overwrite the loaded track, do the
 * work under a BusyCursor and report through Prompt; some then open the written file with
 * ShellOpen. Trimming the track after a point is followed by the GPX export, and the photo-track
 * command can ask the window to load its result through loadTrackRequested.
 */
#include "tracktools/ui/TrackToolCommands.h"

#include "base/CheckedWrite.h"
#include "base/KartolinFunc.h"
#include "base/gui/ShellOpen.h"
#include "base/Session.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "geotag/GridModels.h"
#include "geotag/Correction.h"
#include "tracktools/TrackFromPhotos.h"
#include "tracktools/TrackTrim.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTableView>

namespace {

// The busy cursor for a scope.
class BusyCursor
{
public:
    // The destructor restores the cursor on every exit from the scope, including exceptions.
    // Copying is deleted so that one set is never restored twice.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// The folder to start a save dialog in: the loaded track's, else the photo folder.
QString startFolder()
{
    // When neither a track nor a photo folder is known, this is empty, and chooseSaveFile then
    // sets no directory.
    const KartolinSession &session = KartolinSession::current();
    if (!session.gpxFileName.isEmpty())
        return QFileInfo(session.gpxFileName).absolutePath();
    return session.photoFolder;
}

} // namespace

// Parented to the window, so this object is destroyed with it. m_models is called again by each
// command, so models opened after construction are still seen.
TrackToolCommands::TrackToolCommands(QWidget *window, std::function<GridModels *()> models, QTableView *gpxGrid,
                                     QTableView *exifGrid)
    : QObject(window), m_window(window), m_models(std::move(models)), m_gpxGrid(gpxGrid), m_exifGrid(exifGrid)
{
}

// The first name filter is built from the suffix, so "Kml" gives "KML (*.kml)".
QString TrackToolCommands::chooseSaveFile(const char *objectName, const QString &suffix, const QString &proposal)
{
    QFileDialog dialog(m_window);
    dialog.setObjectName(QString::fromLatin1(objectName));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    dialog.setNameFilters({QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix.toLower()),
                           QStringLiteral("All files (*)")});
    // A proposal that is not an existing directory, such as a new "trip.gpx", gives its folder and
    // preselects its name. An existing directory is only the start folder, and an empty proposal
    // leaves the dialog's default.
    const QFileInfo info(proposal);
    if (!proposal.isEmpty() && !info.isDir()) {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    } else if (!proposal.isEmpty()) {
        dialog.setDirectory(proposal);
    }
    // Callers take the empty string as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void TrackToolCommands::trim(bool after)
{
    // Needs the models, an open database and a current row in the track grid. The row's raw UTC
    // value is what TrimTrack trims at.
    GridModels *models = m_models();
    TKartolinDB *db = TKartolinDB::instance();
    const int row = m_gpxGrid->currentIndex().row();
    if (!models || !db || !db->isOpen() || row < 0)
        return;
    const QString utc = models->gpx()->rawValue(row, GpxModel::UTC).toString();
    const TrimResult result = TrimTrack(*db, utc, after ? TrimSide::AfterThis : TrimSide::BeforeThis);
    // A Failed status is shown as an error. Committed offers the export only after trimming the
    // tail, and any other status ends silently.
    if (result.status == TrimResult::Status::Failed) {
        Prompt().inform(PromptKind::Error, result.error);
        return;
    }
    if (result.status == TrimResult::Status::Committed && after)
        ActionExportNowGpx();
}

void TrackToolCommands::ActionDeleteGpxBeforeThis() { trim(false); }
void TrackToolCommands::ActionDeleteGpxAfterThis() { trim(true); }

void TrackToolCommands::ActionExportNowGpx()
{
    TKartolinDB *db = TKartolinDB::instance();
    const QString loaded = KartolinSession::current().gpxFileName;
    // The export needs an open database and a loaded track file, whose name is also the source of
    // the proposed new file name.
    if (!db || !db->isOpen() || loaded.isEmpty())
        return;
    const QString file = chooseSaveFile("GpxSaveDialog", QStringLiteral("Gpx"), ProposedNewGpxFileName(loaded));
    if (file.isEmpty())
        return;
    SaveGpxResult saved;
    {
        BusyCursor busy;
        saved = SaveTrimmedGpx(*db, KartolinSession::current().trackGpxFile(), file);
    }
    if (!saved.ok()) {
        Prompt().inform(PromptKind::Error, saved.error);
        return;
    }
    // The success message is shown, but the file is not opened.
    Prompt().inform(PromptKind::Information, SavedMessage(file));
}

void TrackToolCommands::ActionGpxGridToCSV()
{
    GridModels *models = m_models();
    if (!models)
        return;
    const QString file = chooseSaveFile("CsvSaveDialog", QStringLiteral("CSV"), startFolder());
    if (file.isEmpty())
        return;
    // Refused when the target would overwrite the loaded track file; the message itself says why.
    if (const QString refused = OverwritesLoadedTrackMessage(file, KartolinSession::current().gpxFileName);
        !refused.isEmpty()) {
        Prompt().inform(PromptKind::Warning, refused);
        return;
    }
    bool written = false;
    {
        BusyCursor busy;
        written = WriteTrackCsvFile(*TKartolinDB::instance(), *models->gpx(), file);
    }
    if (!written) {
        Prompt().inform(PromptKind::Warning, CannotCreateFileMessage(file));
        return;
    }
    ShellOpen(file);
}

void TrackToolCommands::ActionGpxGridToKml()
{
    GridModels *models = m_models();
    if (!models)
        return;
    const QString file = chooseSaveFile("KmlSaveDialog", QStringLiteral("Kml"), startFolder());
    if (file.isEmpty())
        return;
    if (const QString refused = OverwritesLoadedTrackMessage(file, KartolinSession::current().gpxFileName);
        !refused.isEmpty()) {
        Prompt().inform(PromptKind::Warning, refused);
        return;
    }
    // The KML line style is read from the settings file.
    const IniFile ini;
    bool written = false;
    {
        BusyCursor busy;
        written = WriteTrackKmlFile(*TKartolinDB::instance(), file, ReadTrackLineStyle(ini));
    }
    // The KML is not opened after writing.
    if (!written)
        Prompt().inform(PromptKind::Warning, CannotCreateFileMessage(file));
}

void TrackToolCommands::ActionExifGridToCSV()
{
    GridModels *models = m_models();
    if (!models)
        return;
    const QString file = chooseSaveFile("CsvSaveDialog", QStringLiteral("CSV"), startFolder());
    if (file.isEmpty())
        return;
    if (const QString refused = OverwritesLoadedTrackMessage(file, KartolinSession::current().gpxFileName);
        !refused.isEmpty()) {
        Prompt().inform(PromptKind::Warning, refused);
        return;
    }
    bool written = false;
    std::optional<QString> csv;
    {
        // The place names may come from a web service, one photo at a time.
        BusyCursor busy;
        // Both grids stop repainting while PhotoCsvText walks the photo model. Nothing in the
        // block returns early, so both are always enabled again.
        m_exifGrid->setUpdatesEnabled(false);
        m_gpxGrid->setUpdatesEnabled(false);
        csv = PhotoCsvText(*models->exifInq(), m_placeName);
        // Nothing is written when the CSV text could not be built.
        written = csv && WriteCsvFile(file, *csv);
        m_gpxGrid->setUpdatesEnabled(true);
        m_exifGrid->setUpdatesEnabled(true);
    }
    if (!csv)
        return; // a place name could not be had and the user chose not to go on
    if (!written) {
        Prompt().inform(PromptKind::Warning, CannotCreateFileMessage(file));
        return;
    }
    ShellOpen(file);
}

void TrackToolCommands::ActionExifAllToCSV()
{
    // Needs a photo folder; the save dialog then starts in that folder.
    const QString folder = KartolinSession::current().photoFolder;
    if (folder.isEmpty())
        return;
    const QString file = chooseSaveFile("CsvSaveDialog", QStringLiteral("CSV"), folder);
    if (file.isEmpty())
        return;
    ExifAllCsvResult result;
    {
        BusyCursor busy;
        result = WriteExifAllCsv(folder, file);
    }
    if (!result.ok()) {
        // The cannot-create message comes first, followed by the error from WriteExifAllCsv.
        Prompt().inform(PromptKind::Warning, CannotCreateFileMessage(file) + QStringLiteral("\r\n") + result.error);
        return;
    }
    ShellOpen(file);
}

void TrackToolCommands::ActionGpxFromPhotos()
{
    const KartolinSession &session = KartolinSession::current();
    const QString loaded = session.photoFolder;
    // Starts one level above the loaded photo folder, so "/p/trip" opens in "/p".
    QFileDialog dialog(m_window, QStringLiteral("位置情報のある写真のフォルダ"),
                       loaded.isEmpty() ? QString() : QFileInfo(loaded).absolutePath());
    dialog.setObjectName(QStringLiteral("PhotoTrackFolderDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // cleanPath drops a trailing slash so that fileName gives the folder's name: "/p/trip/"
    // becomes "/p/trip", and the proposal becomes "/p/trip.gpx".
    const QString folder = QDir::cleanPath(dialog.selectedFiles().first());
    const QFileInfo info(folder);
    const QString target =
        chooseSaveFile("PhotoTrackSaveDialog", QStringLiteral("gpx"),
                       info.absolutePath() + QLatin1Char('/') + info.fileName() + QStringLiteral(".gpx"));
    if (target.isEmpty())
        return;
    if (const QString refused = OverwritesLoadedTrackMessage(target, session.gpxFileName); !refused.isEmpty()) {
        Prompt().inform(PromptKind::Warning, refused);
        return;
    }
    // The camera-clock correction of the window belongs to the loaded photo folder.
    const qint64 correction =
        IsSameFile(folder, loaded) ? CorrectionSeconds(session.merge).value_or(0) : 0;
    PhotoTrackResult result;
    {
        BusyCursor busy;
        result = WriteTrackFromPhotos({{folder, correction}}, target, PhotoTrackListingMessage);
    }
    if (!result.ok()) {
        // The error comes first, followed by the lines for the photos that were skipped.
        QStringList lines = PhotoTrackSkippedLines(result);
        lines.prepend(result.error);
        Prompt().inform(PromptKind::Warning, lines.join(QStringLiteral("\r\n")));
        return;
    }
    const PromptButton answer =
        Prompt().ask(PromptKind::Confirmation,
                     PhotoTrackSummary(result, target) + QStringLiteral("\r\n\r\nこのGpxファイルを読み込みますか？"),
                     {PromptButton::Yes, PromptButton::No});
    // Loading is only requested on Yes; the window does the loading.
    if (answer == PromptButton::Yes)
        Q_EMIT loadTrackRequested(target);
}
