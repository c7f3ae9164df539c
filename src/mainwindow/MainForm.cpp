/*
 * Runs the program's main window: it builds the commands, menus, the merge-option panel, three
 * data grids on tab pages and a status bar, then loads a photo folder and a track file into the
 * database and runs the analysis and write-back commands on them. State shared between the parts
 * sits in KartolinSession::current(), which holds the loaded folder, the track file name and the
 * merge options that the panel's controls keep in step. The grids show GridModels built over the
 * database, so every load ends with the command states and grid marks refreshed. The settings
 * dialog drives display changes through its signals. startUp runs once on the first show and
 * queues the reopening of the previous run; shutDown runs once on the first close and stores the
 * settings before the database closes.
 */
#include "mainwindow/MainForm.h"

#include "gpximport/GpxFilePick.h"
#include "gpximport/TrackConvert.h"
#include "base/KartolinFunc.h"
#include "base/KartolinSettings.h"
#include "base/Paths.h"
#include "base/Session.h"
#include "base/UserPrompt.h"
#include "base/WindowPlacement.h"
#include "base/gui/GuiColors.h"
#include "base/gui/ShellOpen.h"
#include "mainwindow/ConfigForm.h"
#include "widgets/DialogPlacement.h"
#include "mainwindow/MainViewerHost.h"
#include "widgets/MasterForm0.h"
#include "db/KartolinDB.h"
#include "db/gui/WindowGridStyle.h"
#include "geotag/Analysis.h"
#include "geotag/Correction.h"
#include "geotag/CorrectionStep.h"
#include "geotag/Backups.h"
#include "geotag/GpsRemoval.h"
#include "geotag/GridModels.h"
#include "geotag/WriteBack.h"
#include "geotag/ui/CameraClockCorrection.h"
#include "mapexport/ui/MakeGeoJsonForm.h"
#include "geocoding/ReverseGeocoder.h"
#include "geocoding/ui/MuniTableCommand.h"
#include "tracktools/TrackLoad.h"
#include "maintenance/DatabaseMaintenance.h"
#include "maintenance/ui/UpdateCommands.h"
#include "photoimport/PhotoImport.h"
#include "viewer/ui/PhotoMapForm.h"
#include "tracktools/ui/GpxJoinForm.h"
#include "tracktools/ui/TrackToolCommands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// Starting pixel size of every grid's text; with the row height of 20 set in newGrid it matches
// the zoom rule of font pixels plus 7 (13 + 7 = 20).
constexpr int DefaultGridFontPixels = 13;
// Lower bound for the font zoom: at 6 pixels a further step of -1 leaves the size at 6.
constexpr int MinimumGridFontPixels = 6;

QString hintText(const char *text)
{
    // Hints are written with "\r\n" line breaks; tool tips break at "\n".
    return QString::fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A menu or pop-up item with its own caption that runs a command and follows its enabled state.
QAction *proxyItem(QMenu *menu, const QString &caption, QAction *command)
{
    QAction *item = menu->addAction(caption);
    // The item copies the command's state now, because the enabledChanged connection below only
    // carries later changes.
    item->setEnabled(command->isEnabled());
    QObject::connect(item, &QAction::triggered, command, &QAction::trigger);
    // The item belongs to the menu; Qt drops both connections when either object is destroyed.
    QObject::connect(command, &QAction::enabledChanged, item, &QAction::setEnabled);
    return item;
}

// A push button that runs a command and follows its enabled state and visibility.
void bindButton(QAbstractButton *button, QAction *command)
{
    // Only the enabled state is copied and followed; the button keeps its own caption and tool
    // tip.
    button->setEnabled(command->isEnabled());
    QObject::connect(button, &QAbstractButton::clicked, command, &QAction::trigger);
    QObject::connect(command, &QAction::enabledChanged, button, &QWidget::setEnabled);
}

QFont gridFont(int pixels)
{
    // The size is set in pixels, not points, so the row heights and column widths computed from it
    // below are pixel values too.
    QFont f(QStringLiteral("IPAPGothic"));
    f.setPixelSize(pixels);
    return f;
}

QTableView *newGrid(const char *name, QWidget *parent, bool multiSelect)
{
    // Grids are read-only views with whole-row selection; the track grid alone is created with
    // extended selection (see createPages).
    auto *grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    grid->setFont(gridFont(DefaultGridFontPixels));
    QFont title = gridFont(15);
    grid->horizontalHeader()->setFont(title);
    // Fixed row height in pixels; actionGridFontZoom later replaces it with the font size plus 7.
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->verticalHeader()->hide();
    // Right clicks emit customContextMenuRequested instead of showing a default menu, so
    // createPopupMenus can show the grid's own pop-up.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    return grid;
}

QLabel *titlePanel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Raised);
    label->setAlignment(Qt::AlignCenter);
    // Keeps the title strip at least 22 pixels high even when its text is empty, as the load
    // commands often clear it.
    label->setMinimumHeight(22);
    return label;
}

QTextEdit *paneEdit(const char *name, QWidget *parent)
{
    auto *edit = new QTextEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    // Report lines are never broken; a long line scrolls sideways instead.
    edit->setLineWrapMode(QTextEdit::NoWrap);
    QFont fixed(QStringLiteral("IPAGothic"));
    // The style hint asks Qt for a fixed-width substitute when the named family is not installed.
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(13);
    edit->setFont(fixed);
    return edit;
}

// Draws a grid cell with the model's colours also on the current row: the models mark that row
// themselves (background, bold cell) and colour its text by the analysis outcome.
class MarkedRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Called for each cell by the view; only the state flags passed to the base painter change,
    // the model's roles are left as they are.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain(option);
        // Without these flags the style paints the palette's highlight over the current row,
        // hiding the background and text colour the model gives it.
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QStyledItemDelegate::paint(painter, plain, index);
    }
};

// An empty path is rejected before QFileInfo is built; folderExists and fileExists never both hold
// for one path, so a folder is never taken as a track.
bool folderExists(const QString &path) { return !path.isEmpty() && QFileInfo(path).isDir(); }
bool fileExists(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

} // namespace

// ---- Construction --------------------------------------------------------------------------------

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    // The object name lets code and tests find the window by name; 1440 by 860 is only the first
    // size, since startUp may restore the stored placement.
    setObjectName(QStringLiteral("MainForm"));
    resize(1440, 860);
    // Default settings give the three outcome colours until the settings dialog announces its own
    // through fontColorsChanged.
    const ConfigSettings defaults;
    FontColor1 = ToQColor(ColorFromWinInt(defaults.fontColor1));
    FontColor2 = ToQColor(ColorFromWinInt(defaults.fontColor2));
    FontColor3 = ToQColor(ColorFromWinInt(defaults.fontColor3));

    // Actions come first: the menus, the panel's buttons and the pop-ups all bind to them.
    createActions();
    createMenus();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    // createPages also builds the grid models, so the data module must already be started;
    // KartolinMain starts the database before it creates this window.
    createPanel(central);
    createPages();
    // The panel is found by the object name createPanel gives it; renaming it there would make
    // this a null widget.
    layout->addWidget(findChild<QWidget *>(QStringLiteral("Panel1")));
    layout->addWidget(PageControl1, 1);
    setCentralWidget(central);

    createStatusBar();
    // The pop-up menus attach to the photo and track grids, so they are built after the pages.
    createPopupMenus();
    createDeveloperShortcuts();
    // The track tools take the grids and the trim and export actions, which exist by now.
    createTrackToolCommands();
    MasterFormKeys::install(this);

    // Created: the tab of the debug page is hidden and the window takes dropped files.
    PageControl1->setTabVisible(PageControl1->indexOf(DebugSheet), false);
    // Without this the window never receives dragEnterEvent and dropEvent.
    setAcceptDrops(true);
}

// Members are destroyed when this body ends, before QObject's destructor deletes the remaining
// children; the viewer host is such a member, so the viewer, a child, is deleted here while its
// host still exists.
TMainForm::~TMainForm()
{
    // The viewer uses its host: it goes first.
    delete m_photoMap;
    // Deleting a child removes it from the window's children, so QObject's destructor does not
    // delete it again.
    m_photoMap = nullptr;
}

// Every caller checks the result for null and then does nothing, so the window still builds
// without a data module.
TKartolinDB *TMainForm::db() const { return TKartolinDB::instance(); }

QAction *TMainForm::newAction(const char *name, const QString &caption, bool enabled)
{
    // The window owns each action; its object name lets findChild and the tests locate it.
    auto *action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
}

void TMainForm::createActions()
{
    ActionPhotoFolder = newAction("ActionPhotoFolder", QStringLiteral("写真フォルダ(&U)"));
    ActionSelectGpxFile = newAction("ActionSelectGpxFile", QStringLiteral("Ｇｐｘファイル(&S)"));
    ActionDeleteFileList = newAction("ActionDeleteFileList", QStringLiteral("ファイル履歴の削除(&Z)"));
    // The exports and the elevation commands follow the loaded folder and track (updateCommandStates).
    ActionExifAllToCSV = newAction("ActionExifAllToCSV", QStringLiteral("写真フォルダー内の全ファイルのExifをCSVに出力(&E)"), false);
    ActionExifGridToCSV = newAction("ActionExifGridToCSV", QStringLiteral("表示Exifデータ＋地名を CSVに出力(&X)"), false);
    ActionExportNowGpx = newAction("ActionExportNowGpx", QStringLiteral("新しい名前でGPXファイルを作成(&P)"), false);
    ActionGpxGridToCSV = newAction("ActionGpxGridToCSV", QStringLiteral("GPXデータをCSVに出力(&G)"), false);
    ActionGpxGridToKml = newAction("ActionGpxGridToKml", QStringLiteral("GPXデータをKmlに出力(&K)"), false);
    ActionFileClear = newAction("ActionFileClear", QStringLiteral("読込のClear(&C)"));
    ActionClose = newAction("ActionClose", QStringLiteral("終了(&X)"));
    ActionAllInitialize = newAction("ActionAllInitialize", QStringLiteral("初期化して終了(&Z)"));
    ActionShowImage = newAction("ActionShowImage", QStringLiteral("写真・地図(&Z)"));
    ActionGsiGoAboveSeaLevelToExifDB = newAction("ActionGsiGoAboveSeaLevelToExifDB", QStringLiteral("Exifの緯度経度位置の地理院標高を求める(&I)"), false);
    ActionGsiGoAboveSeaLevelDBToExif = newAction("ActionGsiGoAboveSeaLevelDBToExif", QStringLiteral("Exifの標高を地理院標高に更新(&F)"), false);
    ActionGsiGoAboveSeaLevelToGpxDB = newAction("ActionGsiGoAboveSeaLevelToGpxDB", QStringLiteral("Gpxの緯度経度位置の地理院標高を求める(&Z)"), false);
    ActionGsiGoAboveSeaLevelDBToNewGpxFile = newAction("ActionGsiGoAboveSeaLevelDBToNewGpxFile", QStringLiteral("標高を地理院標高に更新したGpxを書き出し(&Y)"), false);
    ActionGridFontZoomUp = newAction("ActionGridFontZoomUp", QStringLiteral("&FontSize +"));
    ActionGridFontZoomOut = newAction("ActionGridFontZoomOut", QStringLiteral("F&ontSize -"));
    ActionMainFormSizeSetAction = newAction("ActionMainFormSizeSet", QStringLiteral("フォームサイズ調整(&Z)"));
    ActionMakeJson = newAction("ActionMakeJson", QStringLiteral("GeoJson作成(&G)"));
    ActionGpxJoin = newAction("ActionGpxJoin", QStringLiteral("複数のGpxファイルの結合(&P)"));
    ActionGpxFromPhotos = newAction("ActionGpxFromPhotos", QStringLiteral("位置情報のある写真からGpxファイルを作成(&R)"));
    ActionMakeMuniTable = newAction("ActionMakeMuniTable", QStringLiteral("地名Table再作成(&T)"), false);
    ActionDownLoardExifTool3 = newAction("ActionDownLoardExifTool3", QStringLiteral("ExifToolの更新(&E)"));
    ActionSqlite3DllUpdate = newAction("ActionSqlite3DllUpdate", QStringLiteral("Sqlite.dll (32bit)のアップデート(&S)"));
    ActionDeleteKensakuRireki = newAction("ActionDeleteKensakuRireki", QStringLiteral("地名、標高検索履歴の削除(&Z)"));
    ActionConfigSet = newAction("ActionConfigSet", QStringLiteral("設定(&T)"));
    ActionDownloadNewVer = newAction("ActionDownloadNewVer", QStringLiteral("最新バージョンの確認(&Z)"));
    ActionExifToolVersion = newAction("ActionExifToolVersion", QStringLiteral("ExifToolのバージョン(&E)"));
    ActionUpgrade = newAction("ActionUpgrade", QStringLiteral("(新しいバージョンが利用できます)(&U)"));
    // Hidden until a version check finds a newer release; it is handed to
    // CheckPublishedVersionAtStart and RunDownloadNewVer, which alone can show it.
    ActionUpgrade->setVisible(false);

    // Starts disabled; updateCommandStates enables the analysis once the database is open.
    ActionInquiry = newAction("ActionInquiry", QStringLiteral("解析"), false);
    ActionInquiry->setToolTip(QStringLiteral("書込み予定値を計算"));
    ActionDeleteInquiry = newAction("ActionDeleteInquiry", QStringLiteral("解析削除"));
    ActionDeleteInquiry->setToolTip(QStringLiteral("解析結果を消去"));
    ActionKartolin = newAction("ActionKartolin", QStringLiteral("GPSデータ一括書込み"));
    ActionKartolinThis = newAction("ActionKartolinThis", QStringLiteral("GPSデータの個別書込み"));
    ActionDeleteGPSFromThisExif = newAction("ActionDeleteGPSFromThisExif", QStringLiteral("GPSデータの個別削除"));
    // The two undo commands share one caption: the first restores every imported photo, the second
    // only the current one (see the lambdas passing false and true below).
    ActionUndoGpsWrites = newAction("ActionUndoGpsWrites", UndoCaption);
    ActionUndoGpsWriteThis = newAction("ActionUndoGpsWriteThis", UndoCaption);
    ActionPurgeBackups = newAction("ActionPurgeBackups", PurgeCaption);
    ActionCameraClockCorrection = newAction("ActionCameraClockCorrection", QStringLiteral("カメラ時計補正値"));
    ActionPhotoOpen = newAction("ActionPhotoOpen", QStringLiteral("既定のPrgで写真を表示"));
    ActionGpxPosMap = newAction("ActionGpxPosMap", QStringLiteral("このGpxデータの位置の地図を表示"));
    // The trims start disabled and follow the loaded track through updateCommandStates.
    ActionDeleteGpxBeforeThis = newAction("ActionDeleteGpxBeforeThis", QStringLiteral("この時刻以前のGpx記録を削除"), false);
    ActionDeleteGpxAfterThis = newAction("ActionDeleteGpxAfterThis", QStringLiteral("この時刻以降のGpx記録を削除"), false);

    // The recent-file entries are fixed placeholder actions created hidden; ActionFileListMenuSet
    // later gives each its caption, its path and its visibility.
    for (int i = 0; i < RecentFileList::MenuEntries; ++i) {
        UsedPhotoFolder[i] = newAction("", QString());
        UsedPhotoFolder[i]->setObjectName(QStringLiteral("UsedPhotoFolder%1").arg(i));
        UsedPhotoFolder[i]->setVisible(false);
        // The index is captured by value, so each entry opens its own slot of the list, whatever
        // path that slot holds when clicked.
        connect(UsedPhotoFolder[i], &QAction::triggered, this, [this, i] { openRecentPhotoFolder(i); });
        UsedGpxFile[i] = newAction("", QString());
        UsedGpxFile[i]->setObjectName(QStringLiteral("UsedGpxFile%1").arg(i));
        UsedGpxFile[i]->setVisible(false);
        connect(UsedGpxFile[i], &QAction::triggered, this, [this, i] { openRecentGpxFile(i); });
    }

    connect(ActionPhotoFolder, &QAction::triggered, this, &TMainForm::actionPhotoFolder);
    connect(ActionSelectGpxFile, &QAction::triggered, this, &TMainForm::actionSelectGpxFile);
    connect(ActionDeleteFileList, &QAction::triggered, this, &TMainForm::actionDeleteFileList);
    connect(ActionFileClear, &QAction::triggered, this, &TMainForm::actionFileClear);
    // Closing goes through closeEvent, which runs the shut-down sequence once.
    connect(ActionClose, &QAction::triggered, this, &QWidget::close);
    connect(ActionAllInitialize, &QAction::triggered, this, &TMainForm::actionAllInitialize);
    // The zoom commands change the grid font by one pixel per step.
    connect(ActionGridFontZoomUp, &QAction::triggered, this, [this] { actionGridFontZoom(+1); });
    connect(ActionGridFontZoomOut, &QAction::triggered, this, [this] { actionGridFontZoom(-1); });
    connect(ActionMainFormSizeSetAction, &QAction::triggered, this, &TMainForm::ActionMainFormSizeSet);
    connect(ActionDeleteKensakuRireki, &QAction::triggered, this, &TMainForm::actionDeleteKensakuRireki);
    connect(ActionConfigSet, &QAction::triggered, this, &TMainForm::actionConfigSet);
    connect(ActionPhotoOpen, &QAction::triggered, this, &TMainForm::actionPhotoOpen);
    connect(ActionInquiry, &QAction::triggered, this, &TMainForm::actionInquiry);
    connect(ActionKartolin, &QAction::triggered, this, &TMainForm::actionKartolin);
    connect(ActionKartolinThis, &QAction::triggered, this, &TMainForm::actionKartolinThis);
    connect(ActionCameraClockCorrection, &QAction::triggered, this, &TMainForm::actionCameraClockCorrection);
    connect(ActionDeleteInquiry, &QAction::triggered, this, &TMainForm::actionDeleteInquiry);
    connect(ActionDeleteGPSFromThisExif, &QAction::triggered, this, &TMainForm::actionDeleteGPSFromThisExif);
    connect(ActionUndoGpsWrites, &QAction::triggered, this, [this] { actionUndoGpsWrites(false); });
    connect(ActionUndoGpsWriteThis, &QAction::triggered, this, [this] { actionUndoGpsWrites(true); });
    connect(ActionPurgeBackups, &QAction::triggered, this, &TMainForm::actionPurgeBackups);
    connect(ActionMakeJson, &QAction::triggered, this, [this] {
        // The GeoJSON form opens only when the runtime check passes; that check tells the user why
        // otherwise.
        if (EnsureWebView2Runtime())
            ShowMakeGeoJsonForm(this, m_models, ExifDBGrid);
    });
    connect(ActionShowImage, &QAction::triggered, this, &TMainForm::actionShowImage);
    connect(ActionGpxPosMap, &QAction::triggered, this, &TMainForm::actionGpxPosMap);
    // Version check, self-update and the outside components.
    connect(ActionDownloadNewVer, &QAction::triggered, this, [this] { RunDownloadNewVer(this, ActionUpgrade); });
    connect(ActionUpgrade, &QAction::triggered, this, [this] { RunDownloadNewVer(this, ActionUpgrade); });
    // These commands use no window state, so their lambdas capture nothing.
    connect(ActionDownLoardExifTool3, &QAction::triggered, this, [] { RunExifToolUpdate(); });
    connect(ActionSqlite3DllUpdate, &QAction::triggered, this, [] { ShowSqliteVersion(); });
    connect(ActionExifToolVersion, &QAction::triggered, this, [] { ShowExifToolVersion(); });
}

void TMainForm::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("ActionMainMenuBar1"));

    FileMenu = bar->addMenu(QStringLiteral("ファイル(&X)"));
    FileMenu->addAction(ActionPhotoFolder);
    FileMenu->addAction(ActionSelectGpxFile);
    FileMenu->addSeparator();
    // The reopen sub-menu lists the photo-folder entries, then the track entries, then the command
    // that empties both lists.
    ReopenMenu = FileMenu->addMenu(QStringLiteral("開き直す(&Q)"));
    ReopenMenu->setObjectName(QStringLiteral("ReopenMenu"));
    for (QAction *a : UsedPhotoFolder)
        ReopenMenu->addAction(a);
    for (QAction *a : UsedGpxFile)
        ReopenMenu->addAction(a);
    ReopenMenu->addAction(ActionDeleteFileList);
    FileMenu->addSeparator();
    ExportMenu = FileMenu->addMenu(QStringLiteral("エクスポート(&Y)"));
    ExportMenu->setObjectName(QStringLiteral("ExportMenu"));
    // All five exports start disabled; updateCommandStates enables them once a folder or track is
    // loaded.
    ExportMenu->addActions({ActionExifAllToCSV, ActionExifGridToCSV, ActionExportNowGpx, ActionGpxGridToCSV,
                            ActionGpxGridToKml});
    FileMenu->addSeparator();
    FileMenu->addAction(ActionFileClear);
    FileMenu->addSeparator();
    FileMenu->addAction(ActionClose);
    FileMenu->addAction(ActionAllInitialize);

    // Added directly to the menu bar, the action shows as a top-level item that runs at once
    // rather than opening a menu.
    bar->addAction(ActionShowImage);

    QMenu *elevation = bar->addMenu(QStringLiteral("地理院標高(&Y)"));
    elevation->addAction(ActionGsiGoAboveSeaLevelToExifDB);
    elevation->addAction(ActionGsiGoAboveSeaLevelDBToExif);
    elevation->addSeparator();
    elevation->addAction(ActionGsiGoAboveSeaLevelToGpxDB);
    elevation->addAction(ActionGsiGoAboveSeaLevelDBToNewGpxFile);

    QMenu *font = bar->addMenu(QStringLiteral("フォント(&W)"));
    font->addAction(ActionGridFontZoomUp);
    font->addAction(ActionGridFontZoomOut);
    font->addSeparator();
    font->addAction(ActionMainFormSizeSetAction);

    QMenu *tools = bar->addMenu(QStringLiteral("ツール(&V)"));
    tools->addAction(ActionMakeJson);
    tools->addAction(ActionGpxJoin);
    tools->addAction(ActionGpxFromPhotos);
    tools->addActions({ActionUndoGpsWrites, ActionPurgeBackups});
    tools->addSeparator();
    tools->addAction(ActionMakeMuniTable);
    tools->addAction(ActionDownLoardExifTool3);
    tools->addAction(ActionSqlite3DllUpdate);
    tools->addSeparator();
    tools->addAction(ActionDeleteKensakuRireki);

    // The settings item sits on the bar itself and opens the dialog without a menu.
    bar->addAction(ActionConfigSet);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(ActionDownloadNewVer);
    help->addAction(ActionExifToolVersion);

    // The upgrade item is appended last on the bar and stays hidden until a version check reveals
    // it.
    bar->addAction(ActionUpgrade);

    // The tool bar exists for the developer's chord only; it carries no items.
    ActionToolBar1 = addToolBar(QStringLiteral("ActionToolBar1"));
    ActionToolBar1->setObjectName(QStringLiteral("ActionToolBar1"));
    // Hidden at creation and again in startUp; only the developer chord in
    // createDeveloperShortcuts shows it.
    ActionToolBar1->hide();
}

void TMainForm::createPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("Panel1"));
    // The panel's grid: rows 0 and 1 hold the photo and track buttons with their names spanning
    // columns 1 to 3; row 2 holds the merge options, the write button and the analysis panes.
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);

    auto *photoButton = new QPushButton(QStringLiteral("写真フォルダ"), panel);
    photoButton->setObjectName(QStringLiteral("PhotoFolderButton"));
    bindButton(photoButton, ActionPhotoFolder);
    PhotoFolderLabel = new QLabel(panel);
    PhotoFolderLabel->setObjectName(QStringLiteral("PhotoFolderLabel"));
    PhotoFolderLabel->setWordWrap(true);
    // The loaded path can be selected and copied but not edited; OpenPhotoFolder and OpenGpxFile
    // set it.
    PhotoFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *gpxButton = new QPushButton(QStringLiteral("Ｇｐｘファイル"), panel);
    gpxButton->setObjectName(QStringLiteral("GpxFileButton"));
    bindButton(gpxButton, ActionSelectGpxFile);
    GpxFileNameLabel = new QLabel(panel);
    GpxFileNameLabel->setObjectName(QStringLiteral("GpxFileNameLabel"));
    GpxFileNameLabel->setWordWrap(true);
    GpxFileNameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(photoButton, 0, 0);
    grid->addWidget(PhotoFolderLabel, 0, 1, 1, 3);
    grid->addWidget(gpxButton, 1, 0);
    grid->addWidget(GpxFileNameLabel, 1, 1, 1, 3);

    // "マージオプション": the matching parameters.
    auto *merge = new QGroupBox(QStringLiteral("マージオプション"), panel);
    merge->setObjectName(QStringLiteral("MergeOptionGroupBox"));
    auto *m = new QGridLayout(merge);
    m->addWidget(new QLabel(QStringLiteral("カメラの撮影時刻補正"), merge), 0, 0);
    auto *correction = new QHBoxLayout;
    TimeCorrectionSignComboBox = new QComboBox(merge);
    TimeCorrectionSignComboBox->setObjectName(QStringLiteral("TimeCorrectionSignComboBox"));
    // Index 0 is "+" and 1 is "-"; the session and CorrectionParts keep the index, not the text.
    TimeCorrectionSignComboBox->addItems({QStringLiteral("+"), QStringLiteral("-")});
    // The day count is kept as text; it is converted only when the correction is used.
    DateCorrectionEdit = new QLineEdit(QStringLiteral("0"), merge);
    DateCorrectionEdit->setObjectName(QStringLiteral("DateCorrectionEdit"));
    DateCorrectionEdit->setAlignment(Qt::AlignRight);
    DateCorrectionEdit->setMaximumWidth(50);
    // Only the digits 0 to 9 (and deleting) are taken.
    DateCorrectionEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), DateCorrectionEdit));
    TimeCorrectionMaskEdit = new QLineEdit(merge);
    TimeCorrectionMaskEdit->setObjectName(QStringLiteral("TimeCorrectionMaskEdit"));
    // The mask fixes the digit positions, not their ranges; whether a value such as 00:75:00
    // converts is left to the correction checks.
    TimeCorrectionMaskEdit->setInputMask(QStringLiteral("99:99:99"));
    TimeCorrectionMaskEdit->setText(QStringLiteral("00:00:00"));
    // No input method composes text into the masked field, so each key goes straight into the
    // mask's digit positions.
    TimeCorrectionMaskEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    TimeCorrectionMaskEdit->setMaximumWidth(80);
    SpinButton1 = new TSpinButton(merge);
    SpinButton1->setObjectName(QStringLiteral("SpinButton1"));
    // Object names on the inner buttons let tests press up and down separately.
    SpinButton1->upButton()->setObjectName(QStringLiteral("SpinButton1Up"));
    SpinButton1->downButton()->setObjectName(QStringLiteral("SpinButton1Down"));
    SpeedButton2 = new QToolButton(merge);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    // The tool button runs the camera-clock correction through its default action; the icon
    // replaces the action's caption, whose text startUp clears.
    SpeedButton2->setDefaultAction(ActionCameraClockCorrection);
    SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    SpeedButton2->setToolButtonStyle(Qt::ToolButtonIconOnly);
    correction->addWidget(TimeCorrectionSignComboBox);
    correction->addWidget(DateCorrectionEdit);
    correction->addWidget(new QLabel(QStringLiteral("日"), merge));
    correction->addWidget(TimeCorrectionMaskEdit);
    correction->addWidget(SpinButton1, 0, Qt::AlignVCenter);
    correction->addWidget(SpeedButton2);
    correction->addWidget(new QLabel(QStringLiteral("（年/月/日 時間：分：秒)"), merge));
    correction->addStretch();
    m->addLayout(correction, 0, 1, 1, 4);

    m->addWidget(new QLabel(QStringLiteral("線形補間時間幅"), merge), 1, 0);
    CompletionIntervalSpinEdit = new QSpinBox(merge);
    CompletionIntervalSpinEdit->setObjectName(QStringLiteral("CompletionIntervalSpinEdit"));
    // Seconds from 0 to 3600; 0 switches linear interpolation off, as the label beside it says.
    CompletionIntervalSpinEdit->setRange(0, 3600);
    CompletionIntervalSpinEdit->setValue(60);
    CompletionIntervalSpinEdit->setAlignment(Qt::AlignRight);
    m->addWidget(CompletionIntervalSpinEdit, 1, 1);
    m->addWidget(new QLabel(QStringLiteral("秒  (0秒でoff)"), merge), 1, 2);

    m->addWidget(new QLabel(QStringLiteral("マッチング許容時間差"), merge), 2, 0);
    TimeRangeSpinEdit = new QSpinBox(merge);
    TimeRangeSpinEdit->setObjectName(QStringLiteral("TimeRangeSpinEdit"));
    // The matching tolerance for the nearest track time, also 0 to 3600 seconds.
    TimeRangeSpinEdit->setRange(0, 3600);
    TimeRangeSpinEdit->setValue(30);
    TimeRangeSpinEdit->setAlignment(Qt::AlignRight);
    m->addWidget(TimeRangeSpinEdit, 2, 1);
    m->addWidget(new QLabel(QStringLiteral("秒"), merge), 2, 2);

    OriginalCheckBox = new QCheckBox(QStringLiteral("バックアップを残す"), merge);
    OriginalCheckBox->setObjectName(QStringLiteral("OriginalCheckBox"));
    // Grid places: backup at row 1, the analysis buttons at row 2 and the sidecar at row 3, all in
    // column 3 of the group.
    m->addWidget(OriginalCheckBox, 1, 3);
    SidecarCheckBox = new QCheckBox(QStringLiteral("XMPサイドカーに書き込む"), merge);
    SidecarCheckBox->setObjectName(QStringLiteral("SidecarCheckBox"));
    m->addWidget(SidecarCheckBox, 3, 3);
    auto *inquiryButtons = new QHBoxLayout;
    auto *inquiryButton = new QPushButton(QStringLiteral("解析"), merge);
    inquiryButton->setObjectName(QStringLiteral("InquiryButton"));
    // bindButton follows only the enabled state, so the action's tool tip is copied to the button
    // here.
    inquiryButton->setToolTip(ActionInquiry->toolTip());
    bindButton(inquiryButton, ActionInquiry);
    auto *deleteInquiryButton = new QToolButton(merge);
    deleteInquiryButton->setObjectName(QStringLiteral("DeleteInquiryButton"));
    deleteInquiryButton->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    deleteInquiryButton->setToolTip(ActionDeleteInquiry->toolTip());
    bindButton(deleteInquiryButton, ActionDeleteInquiry);
    inquiryButtons->addWidget(inquiryButton);
    inquiryButtons->addWidget(deleteInquiryButton);
    m->addLayout(inquiryButtons, 2, 3);

    // Hints.
    const QString correctionHint = hintText("カメラの時計の誤差を補正");
    TimeCorrectionSignComboBox->setToolTip(correctionHint);
    TimeCorrectionMaskEdit->setToolTip(correctionHint);
    CompletionIntervalSpinEdit->setToolTip(hintText(
        "前後のGpx時刻の間隔がこの範囲内であれば、GPS情報を線形補間で計算\r\n線形補間機能を使用しない場合は 0 にする"));
    TimeRangeSpinEdit->setToolTip(hintText("直近Gpx時刻で更新する場合の、許容時間差\r\nただし、線形補間が優先される"));
    SidecarCheckBox->setToolTip(hintText(
        "チェックをすると位置を写真と同じ名前の .xmp ファイルに書き込み、写真は変更しない\r\n"
        "チェックがない場合も、既にある .xmp ファイルは写真と一緒に更新する"));
    OriginalCheckBox->setToolTip(hintText(
        "チェックをすると元のファイルを .org で保存する\r\nチェックがない場合、GPS情報が直接書き込む"));

    auto *writeButton = new QPushButton(QStringLiteral("GPSデータ一括書込み"), panel);
    writeButton->setObjectName(QStringLiteral("KartolinButton"));
    writeButton->setMinimumSize(150, 70);
    QFont big = writeButton->font();
    big.setBold(true);
    // The bulk write button is drawn bold and at least 150 by 70 pixels so it stands out from the
    // other controls.
    writeButton->setFont(big);
    bindButton(writeButton, ActionKartolin);

    auto *result = new QGroupBox(QStringLiteral("解析結果"), panel);
    result->setObjectName(QStringLiteral("AnalysisGroupBox"));
    auto *r = new QHBoxLayout(result);
    // Two side-by-side panes: the summary and the hint of the last analysis, filled by showReport.
    AnalysisRichEdit = paneEdit("AnalysisRichEdit", result);
    HintRichEdit = paneEdit("HintRichEdit", result);
    r->addWidget(AnalysisRichEdit);
    r->addWidget(HintRichEdit);
    result->setMinimumHeight(150);

    grid->addWidget(merge, 2, 0, 1, 2);
    grid->addWidget(writeButton, 2, 2);
    grid->addWidget(result, 2, 3);
    // Column 3 takes the spare width, so the analysis panes grow with the window.
    grid->setColumnStretch(3, 1);

    // The controls and the session's matching parameters stay in step.
    connect(TimeCorrectionSignComboBox, &QComboBox::currentIndexChanged, this, &TMainForm::mergeControlsToSession);
    connect(DateCorrectionEdit, &QLineEdit::textChanged, this, &TMainForm::mergeControlsToSession);
    connect(TimeCorrectionMaskEdit, &QLineEdit::textChanged, this, &TMainForm::mergeControlsToSession);
    connect(CompletionIntervalSpinEdit, &QSpinBox::valueChanged, this, &TMainForm::mergeControlsToSession);
    connect(TimeRangeSpinEdit, &QSpinBox::valueChanged, this, &TMainForm::mergeControlsToSession);
    connect(OriginalCheckBox, &QCheckBox::toggled, this, &TMainForm::mergeControlsToSession);
    connect(SidecarCheckBox, &QCheckBox::toggled, this, &TMainForm::mergeControlsToSession);
    // The spin buttons step the whole correction through spinCorrection rather than a single
    // field.
    connect(SpinButton1, &TSpinButton::upClicked, this, [this] { spinCorrection(+1); });
    connect(SpinButton1, &TSpinButton::downClicked, this, [this] { spinCorrection(-1); });
    // Run once now so the session holds the controls' starting values (sign "+", 0 days, 00:00:00,
    // 60 and 30 seconds) before anything reads it.
    mergeControlsToSession();
}

void TMainForm::createPages()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    ExifGpxTabSheet = new QWidget(PageControl1);
    ExifGpxTabSheet->setObjectName(QStringLiteral("ExifGpxTabSheet"));
    auto *exifGpx = new QHBoxLayout(ExifGpxTabSheet);
    exifGpx->setContentsMargins(2, 2, 2, 2);
    // The photo and track panels share one splitter; ActionMainFormSizeSet divides its width
    // later.
    auto *splitter = new QSplitter(Qt::Horizontal, ExifGpxTabSheet);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    ExifDBGridPanel = new QWidget(splitter);
    ExifDBGridPanel->setObjectName(QStringLiteral("ExifDBGridPanel"));
    auto *exifLayout = new QVBoxLayout(ExifDBGridPanel);
    exifLayout->setContentsMargins(0, 0, 0, 0);
    ExifGridTitlePanel = titlePanel("ExifGridTitlePanel", ExifGridTitleDefault, ExifDBGridPanel);
    // Single selection on the photo grid: one current photo drives the track marks and the viewer.
    ExifDBGrid = newGrid("ExifDBGrid", ExifDBGridPanel, false);
    exifLayout->addWidget(ExifGridTitlePanel);
    exifLayout->addWidget(ExifDBGrid, 1);
    GpxDBGridPanel = new QWidget(splitter);
    GpxDBGridPanel->setObjectName(QStringLiteral("GpxDBGridPanel"));
    auto *gpxLayout = new QVBoxLayout(GpxDBGridPanel);
    gpxLayout->setContentsMargins(0, 0, 0, 0);
    GpxGridTitlePanel = titlePanel("GpxGridTitlePanel", GpxGridTitleDefault, GpxDBGridPanel);
    GpxDBGrid = newGrid("GpxDBGrid", GpxDBGridPanel, true);
    gpxLayout->addWidget(GpxGridTitlePanel);
    gpxLayout->addWidget(GpxDBGrid, 1);
    splitter->addWidget(ExifDBGridPanel);
    splitter->addWidget(GpxDBGridPanel);
    // Extra width from resizing goes to the track panel.
    splitter->setStretchFactor(1, 1);
    exifGpx->addWidget(splitter);
    PageControl1->addTab(ExifGpxTabSheet, QStringLiteral("写真・GPX"));

    InquiryTabSheet = new QWidget(PageControl1);
    InquiryTabSheet->setObjectName(QStringLiteral("InquiryTabSheet"));
    auto *inquiry = new QVBoxLayout(InquiryTabSheet);
    inquiry->setContentsMargins(2, 2, 2, 2);
    inquiry->addWidget(titlePanel("InquiryGridTitlePanel", QStringLiteral("解析結果"), InquiryTabSheet));
    InquiryDBGrid = newGrid("InquiryDBGrid", InquiryTabSheet, false);
    inquiry->addWidget(InquiryDBGrid, 1);
    InquiryRichEdit = paneEdit("InquiryRichEdit", InquiryTabSheet);
    // This pane is kept hidden but cleared together with the other report panes.
    InquiryRichEdit->hide();
    inquiry->addWidget(InquiryRichEdit);
    PageControl1->addTab(InquiryTabSheet, QStringLiteral("マージ解析テーブル"));

    DebugSheet = new QWidget(PageControl1);
    DebugSheet->setObjectName(QStringLiteral("DebugSheet"));
    auto *debug = new QVBoxLayout(DebugSheet);
    // The debug memo receives the analysis query and the loader's elevation messages; its tab is
    // hidden by the constructor.
    MemoDebug = new QTextEdit(DebugSheet);
    MemoDebug->setObjectName(QStringLiteral("MemoDebug"));
    debug->addWidget(MemoDebug);
    PageControl1->addTab(DebugSheet, QStringLiteral("デバッグMemo"));

    // The models need the grids just built; setupGridModels returns early without a database,
    // leaving m_models null.
    setupGridModels();
    setupServiceCommands();
    connect(PageControl1, &QTabWidget::currentChanged, this, &TMainForm::pageChanged);
    // A double click on a photo row runs the same command as the photo-and-map menu item.
    connect(ExifDBGrid, &QTableView::doubleClicked, ActionShowImage, &QAction::trigger);
    connect(GpxDBGrid, &QTableView::doubleClicked, this, &TMainForm::gpxGridDoubleClicked);
}

void TMainForm::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(true);
    // Panel 0 hosts the progress bar, panel 1 the status text of setStatusText, panel 2 the window
    // size.
    const std::array<int, 3> widths{500, 400, 200};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(bar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setFixedWidth(widths[i]);
        StatusPanels[i]->setFrameShape(QFrame::StyledPanel);
        bar->addWidget(StatusPanels[i]);
    }
    // The bar is a child of panel 0, not part of a layout, so placeProgressBar sets its geometry
    // by hand.
    ProgressBar1 = new QProgressBar(StatusPanels[0]);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Shows the count done against the total, such as "12/40".
    ProgressBar1->setFormat(QStringLiteral("%v/%m")); // the count of what is done
    ProgressBar1->hide();
}

void TMainForm::createPopupMenus()
{
    ExifGridPopupMenu = new QMenu(this);
    ExifGridPopupMenu->setObjectName(QStringLiteral("ExifGridPopupMenu"));
    // The pop-up item has its own caption but follows and triggers the same command as the menu
    // bar item.
    proxyItem(ExifGridPopupMenu, QStringLiteral("写真・地図表示"), ActionShowImage);
    ExifGridPopupMenu->addAction(ActionPhotoOpen);
    ExifGridPopupMenu->addSeparator();
    ExifGridPopupMenu->addAction(ActionKartolinThis);
    ExifGridPopupMenu->addAction(ActionDeleteGPSFromThisExif);
    ExifGridPopupMenu->addAction(ActionUndoGpsWriteThis);
    ExifGridPopupMenu->addSeparator();
    // Place names come with the reverse geocoding, which this program does not have yet.
    QAction *geocoding = ExifGridPopupMenu->addAction(QStringLiteral("逆ジオコーデング(地名を求める)"));
    geocoding->setObjectName(QStringLiteral("ReverseGeocodingItem"));
    geocoding->setEnabled(false);
    ExifGridPopupMenu->addSeparator();
    // Same export as the menu's, under the pop-up's own wording.
    proxyItem(ExifGridPopupMenu, QStringLiteral("表示Exifデータ＋地名を CSVに出力"), ActionExifGridToCSV);
    connect(ExifDBGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { ExifGridPopupMenu->popup(ExifDBGrid->viewport()->mapToGlobal(p)); });

    GpxGridPopupActionBar = new QMenu(this);
    GpxGridPopupActionBar->setObjectName(QStringLiteral("GpxGridPopupActionBar"));
    GpxGridPopupActionBar->addAction(ActionGpxPosMap);
    GpxGridPopupActionBar->addSeparator();
    GpxGridPopupActionBar->addAction(ActionDeleteGpxBeforeThis);
    GpxGridPopupActionBar->addAction(ActionDeleteGpxAfterThis);
    GpxGridPopupActionBar->addSeparator();
    proxyItem(GpxGridPopupActionBar, QStringLiteral("新しい名前でGPXファイルを保存"), ActionExportNowGpx);
    proxyItem(GpxGridPopupActionBar, QStringLiteral("GPXデータをCSVに出力"), ActionGpxGridToCSV);
    connect(GpxDBGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { GpxGridPopupActionBar->popup(GpxDBGrid->viewport()->mapToGlobal(p)); });
}

void TMainForm::createTrackToolCommands()
{
    // The getter reads m_models on every use instead of a copy taken now.
    m_trackTools = new TrackToolCommands(this, [this] { return m_models; }, GpxDBGrid, ExifDBGrid);
    TrackToolCommands *t = m_trackTools;
    // "地名" of the photo CSV: the chosen reverse geocoder, through its cache.
    t->setPlaceNameLookup([this](const QString &lat, const QString &lon) {
        PlaceNameLookupResult name;
        // Without a database the lookup returns an empty name and no error.
        if (!db())
            return name;
        // PlaceNameFor is handed the way to run the place-name table command.
        const AddressResult r = PlaceNameFor(*db(), lat, lon, [this] { RunMakeMuniTableCommand(*db()); });
        name.name = r.name;
        // An error text is passed on only when the lookup failed; a successful lookup carries an
        // empty error.
        name.error = r.ok ? QString() : r.error;
        return name;
    });
    connect(ActionDeleteGpxBeforeThis, &QAction::triggered, t, &TrackToolCommands::ActionDeleteGpxBeforeThis);
    connect(ActionDeleteGpxAfterThis, &QAction::triggered, t, &TrackToolCommands::ActionDeleteGpxAfterThis);
    // After a trim the track grid's title tells the points that are left.
    for (QAction *trim : {ActionDeleteGpxBeforeThis, ActionDeleteGpxAfterThis})
        connect(trim, &QAction::triggered, this, [this] {
            // With no points left the title is left as it was.
            if (gpxRowCount() > 0)
                GpxGridTitlePanel->setText(QStringLiteral("ＧＰＸファイル   %1ポイント").arg(gpxRowCount()));
        });
    connect(ActionExportNowGpx, &QAction::triggered, t, &TrackToolCommands::ActionExportNowGpx);
    connect(ActionGpxGridToCSV, &QAction::triggered, t, &TrackToolCommands::ActionGpxGridToCSV);
    connect(ActionGpxGridToKml, &QAction::triggered, t, &TrackToolCommands::ActionGpxGridToKml);
    connect(ActionExifGridToCSV, &QAction::triggered, t, &TrackToolCommands::ActionExifGridToCSV);
    connect(ActionExifAllToCSV, &QAction::triggered, t, &TrackToolCommands::ActionExifAllToCSV);
    // The join form is created on first use and shown modally.
    connect(ActionGpxJoin, &QAction::triggered, this, [this] { ensureGpxJoinForm()->exec(); });
    // The correction controls as they stand apply to the loaded folder's photos.
    connect(ActionGpxFromPhotos, &QAction::triggered, this, [this] {
        mergeControlsToSession();
        m_trackTools->ActionGpxFromPhotos();
    });
    // Track tools that produce a file ask the window to load it like any opened track.
    connect(t, &TrackToolCommands::loadTrackRequested, this, [this](const QString &file) { OpenGpxFile(file); });
}

TGpxJoinForm *TMainForm::ensureGpxJoinForm()
{
    // Created once, parented to the window, and reused on later calls.
    if (!m_gpxJoinForm)
        m_gpxJoinForm = new TGpxJoinForm(this);
    return m_gpxJoinForm;
}

void TMainForm::createDeveloperShortcuts()
{
    // Hidden developer controls: Ctrl+Shift+Alt+T then Ctrl+Shift+Alt+B toggles the (empty) tool bar,
    // Ctrl+Shift+Alt+F12 the tab of the debug page.
    auto *toolBar = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Alt+T, Ctrl+Shift+Alt+B")), this);
    // Flips the tool bar's visibility on each completed two-stroke chord.
    connect(toolBar, &QShortcut::activated, this, [this] { ActionToolBar1->setVisible(!ActionToolBar1->isVisible()); });
    auto *debug = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Alt+F12")), this);
    connect(debug, &QShortcut::activated, this, [this] {
        const int i = PageControl1->indexOf(DebugSheet);
        // The debug tab's visibility flips on each press; the page itself always exists.
        PageControl1->setTabVisible(i, !PageControl1->isTabVisible(i));
    });
}

// ---- Start-up and shut-down ----------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Later shows, such as restoring from minimised, skip the start-up.
    if (!m_started) {
        m_started = true;
        startUp();
    }
}

void TMainForm::placeProgressBar()
{
    // Two panels of 5 pixels each side with at least 6 pixels: a 30-pixel status bar gives a
    // 20-pixel bar, placed 50 pixels in and 440 wide in the 500-pixel panel.
    const int height = std::max(statusBar()->height() - 10, 6);
    ProgressBar1->setGeometry(50, 5, StatusPanels[0]->width() - 60, height);
}

void TMainForm::showProgress(int maximum, int value)
{
    // A maximum of 0 or less hides the bar; KartolinMain connects the processing overlay's
    // progress to this slot.
    if (maximum <= 0) {
        ProgressBar1->hide();
        return;
    }
    // Range and value are set before showing, so the bar never appears with an old count.
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setValue(value);
    ProgressBar1->show();
}

void TMainForm::startUp()
{
    // Placed here because the status bar has its real height only once the window is shown.
    placeProgressBar();
    ProgressBar1->hide();
    setWindowTitle(QStringLiteral("Kartolin  ") + ProgramVersion());
    PageControl1->setCurrentWidget(ExifGpxTabSheet);
    ActionToolBar1->hide();

    // The dialog already exists, since KartolinMain creates it before the first show; its values
    // are read from it.
    TConfigForm *config = ensureConfigForm();
    const MainWindowSettings stored = MainWindowSettings::load(IniFile());
    // Without stored geometry the window keeps the constructor's 1440 by 860.
    if (stored.geometry)
        restorePlacement(*stored.geometry);
    AutoGpxFileRead = config->autoGpxRead();
    KartolinSession &session = KartolinSession::current();
    // The stored names enter the session only when the setting asks to reopen them;
    // OpenLastUsedFile tells reopenPreviousRun which case applied.
    if (config->autoOpenPreviousData()) {
        session.photoFolder = stored.photoFolder;
        session.gpxFileName = stored.gpxFile;
        OpenLastUsedFile = true;
    } else {
        session.photoFolder.clear();
        session.gpxFileName.clear();
        OpenLastUsedFile = false;
    }
    // Changing these controls emits their signals, so mergeControlsToSession copies the stored
    // values into the session too.
    CompletionIntervalSpinEdit->setValue(stored.completionInterval);
    TimeRangeSpinEdit->setValue(stored.timeRange);
    SidecarCheckBox->setChecked(stored.writeSidecar);
    setInquiryPageVisible(config->showInquiryPage());

    // The labels stay empty until the folder and file are really loaded by reopenPreviousRun.
    PhotoFolderLabel->clear();
    GpxFileNameLabel->clear();

    QString error;
    // The recent lists load into m_recent; a failure only warns, leaving the lists empty.
    if (!ActionUsageHistoryToJsonToDB(m_recent, &error))
        qWarning("recent-files lists: %s", qPrintable(error));

    refreshGrids();
    // Divides the splitter from the photo grid's column widths and reapplies the dialog's display
    // values.
    ActionMainFormSizeSet();
    CompletionIntervalSpinEdit->setFocus();
    updateCommandStates();

    ActionFileListMenuSet();
    // The default action set the button's text; clearing it leaves only the icon.
    SpeedButton2->setText(QString());
    updateStatusSize();
    CheckPublishedVersionAtStart(ActionUpgrade);

    // The previous run's folder and file are reopened once the window is on screen.
    QMetaObject::invokeMethod(this, &TMainForm::reopenPreviousRun, Qt::QueuedConnection);
}

void TMainForm::reopenPreviousRun()
{
    // Paths from the command line replace the previous run; the shut-down checks skip the
    // reopening when the window closed before this queued call ran.
    if (!m_commandLinePaths.isEmpty() && !m_shutDown) {
        openCommandLinePaths();
    } else if (OpenLastUsedFile && !m_shutDown) {
        KartolinSession &session = KartolinSession::current();
        // A folder or file that vanished since is skipped and forgotten, so that no command works on
        // a name whose data was never loaded.
        if (folderExists(session.photoFolder))
            OpenPhotoFolder(session.photoFolder, false);
        // A folder that vanished or no longer holds photos (the import has said so once) is forgotten,
        // so that the next start does not report it again.
        if (exifRowCount() == 0) {
            session.photoFolder.clear();
            PhotoFolderLabel->clear();
            ExifGridTitlePanel->setText(ExifGridTitleDefault);
        }
        if (fileExists(session.gpxFileName))
            OpenGpxFile(session.gpxFileName);
        else
            session.gpxFileName.clear();
        // The analysis runs only when both photo rows and track points are loaded.
        if (exifRowCount() > 0 && gpxRowCount() > 0)
            ActionInquiry->trigger();
    }
    // Emitted on every path, also when nothing was reopened.
    Q_EMIT reopenDone();
}

void TMainForm::openCommandLinePaths()
{
    // The photo folder first, as the folder button opens it (another folder forgets the loaded track), then
    // the track file as the track button does. One of each is opened; the rest is named.
    // Nothing of the previous run is loaded: its names are forgotten.
    KartolinSession &session = KartolinSession::current();
    session.photoFolder.clear();
    session.gpxFileName.clear();
    QString folder, track;
    QStringList notOpened;
    // Exchanging empties the stored paths, so a second call finds none.
    for (const QString &path : std::exchange(m_commandLinePaths, {})) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // The first folder and the first track file win: for "a/ b/ t.gpx x.gpx" folder a and
        // track t.gpx open, and b and x.gpx are listed as not opened.
        if (folder.isEmpty() && folderExists(absolute))
            folder = QDir::cleanPath(absolute);
        else if (track.isEmpty() && fileExists(absolute) && HasTrackFileExtension(absolute))
            track = absolute;
        else
            notOpened.append(path);
    }
    if (!folder.isEmpty())
        OpenPhotoFolder(folder, AutoGpxFileRead && track.isEmpty());
    if (!track.isEmpty())
        OpenGpxFile(track);
    // Every argument that was neither the chosen folder nor the chosen track is named in one
    // warning.
    if (!notOpened.isEmpty())
        Prompt().inform(PromptKind::Warning, QStringLiteral("開けませんでした:\r\n") + notOpened.join(QStringLiteral("\r\n")));
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The flag makes the sequence run once even when close is requested again.
    if (!m_shutDown) {
        m_shutDown = true;
        // Set by actionAllInitialize, which has already removed the data the sequence would save.
        if (!m_skipShutDown)
            shutDown();
        // KartolinMain connects this, queued, to the application's quit, so the program ends after
        // this event.
        Q_EMIT closed();
    }
    event->accept();
}

void TMainForm::shutDown()
{
    KartolinSession &session = KartolinSession::current();
    {
        // The settings file lives only in this block and is flushed explicitly; a failure warns
        // rather than stopping the shut-down.
        IniFile ini;
        MainWindowSettings s;
        s.geometry = placementToStore();
        s.photoFolder = session.photoFolder;
        s.gpxFile = session.gpxFileName;
        s.completionInterval = CompletionIntervalSpinEdit->value();
        s.timeRange = TimeRangeSpinEdit->value();
        s.writeSidecar = SidecarCheckBox->isChecked();
        s.save(ini);
        ini.flushOrWarn();
    }
    QString error;
    // A failure to store the recent lists is shown but the shut-down continues.
    if (!ActionUsageHistoryDBToJson(m_recent, &error))
        Prompt().inform(PromptKind::Warning, error);
    // The viewer writes its settings and lets its page and ExifTool go while the application still runs.
    if (m_photoMap)
        m_photoMap->shutDown();
    // The database closes after the viewer has finished with it; the temporary photos are deleted
    // last.
    closeDatabase();
    DeleteFolderFiles(RunWorkFile(QStringLiteral("TempPhoto")));
}

// The window's place is stored and restored as the rectangle inside its frame: that is what a window
// manager puts back exactly (the frame's own position would come back one title bar higher each time).
QRect TMainForm::placementToStore() const
{
    // A maximised or full-screen window stores its normal rectangle, so the next start restores
    // the unmaximised size.
    return isMaximized() || isFullScreen() ? normalGeometry() : geometry();
}

void TMainForm::restorePlacement(const QRect &stored)
{
    // A place that no screen shows any more (a screen removed, a hand-edited file) is moved back onto
    // the screen the window overlaps most, so its title bar can be reached.
    setGeometry(KeepReachable(stored, AvailableScreenAreas()));
}

void TMainForm::closeDatabase()
{
    // The grid models keep their rows in memory, not queries on the connection.
    if (TKartolinDB *database = db())
        database->close();
}

void TMainForm::actionAllInitialize()
{
    // Anything but OK cancels without changing anything.
    if (Prompt().ask(PromptKind::Information, QStringLiteral("全てを初期化して終了します"),
                     {PromptButton::OK, PromptButton::Cancel})
        != PromptButton::OK)
        return;
    // The in-memory database is discarded with its connection; there is nothing left to compact.
    closeDatabase();
    // The user work folder and the program's temp files are removed before the window closes.
    RemoveUserWorkFolder();
    DeleteFolderFiles(ProgramTempFolder());
    // The program ends at once: the shut-down sequence does not write the settings or lists again.
    m_skipShutDown = true;
    // closeEvent still emits closed(), so the application quits as usual.
    close();
}

// ---- Settings dialog and display -----------------------------------------------------------------

TConfigForm *TMainForm::ensureConfigForm()
{
    // Created once; the signals are connected before applyAll so its first announcement of every
    // value reaches the window before the window is shown.
    if (!m_configForm) {
        m_configForm = new TConfigForm(this);
        connect(m_configForm, &TConfigForm::inquiryPageVisibleChanged, this, &TMainForm::setInquiryPageVisible);
        connect(m_configForm, &TConfigForm::gridDisplayChanged, this, &TMainForm::setGridDisplay);
        connect(m_configForm, &TConfigForm::fontColorsChanged, this, &TMainForm::setFontColors);
        // The dialog's automatic track reading flag is mirrored here and read by every folder
        // open.
        connect(m_configForm, &TConfigForm::autoGpxReadChanged, this, [this](bool on) { AutoGpxFileRead = on; });
        m_configForm->applyAll();
    }
    return m_configForm;
}

void TMainForm::actionConfigSet()
{
    TConfigForm *config = ensureConfigForm();
    // The dialog is non-modal; raise and activateWindow bring it forward when it is already open.
    config->show();
    config->raise();
    config->activateWindow();
}

void TMainForm::setInquiryPageVisible(bool visible)
{
    PageControl1->setTabVisible(PageControl1->indexOf(InquiryTabSheet), visible);
}

void TMainForm::setGridDisplay(const GridDisplay &display)
{
    // The values are kept even when no models exist; applyGridDisplay then does nothing.
    m_display = display;
    applyGridDisplay();
}

void TMainForm::setFontColors(const QColor &interpolated, const QColor &nearest, const QColor &notUpdated)
{
    // Colours of the interpolated, nearest-point and not-updated outcomes, in the dialog's order.
    FontColor1 = interpolated;
    FontColor2 = nearest;
    FontColor3 = notUpdated;
    applyGridDisplay();
}

// The photo grid's size stands for all three, since actionGridFontZoom sets the same size on each.
int TMainForm::gridFontPixelSize() const { return ExifDBGrid->font().pixelSize(); }

void TMainForm::actionGridFontZoom(int step)
{
    // From 13 pixels a step up gives 14 and a row height of 21 on every grid.
    const int pixels = std::max(gridFontPixelSize() + step, MinimumGridFontPixels);
    for (QTableView *grid : {ExifDBGrid, GpxDBGrid, InquiryDBGrid}) {
        QFont f = grid->font();
        f.setPixelSize(pixels);
        grid->setFont(f);
        grid->verticalHeader()->setDefaultSectionSize(pixels + 7);
    }
    // The widths depend on the font's character widths, so they are measured again.
    setColumnWidths();
}

void TMainForm::ActionMainFormSizeSet()
{
    // Reapplying the display also recomputes the column widths before they are summed.
    setGridDisplay(ensureConfigForm()->gridDisplay());
    int width = 0;
    for (int c = 0; c < ExifDBGrid->horizontalHeader()->count(); ++c) {
        if (!ExifDBGrid->isColumnHidden(c))
            width += ExifDBGrid->columnWidth(c);
    }
    if (auto *splitter = qobject_cast<QSplitter *>(ExifDBGridPanel->parentWidget())) {
        // The photo panel gets its columns' width plus 50, but never so much that the track grid
        // loses its number, time, coordinates and elevation: the photo grid scrolls instead.
        int track = 2 * GpxDBGrid->frameWidth()
                    + GpxDBGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, GpxDBGrid) + 4;
        for (int c = 0; c <= GpxModel::Ele; ++c) {
            if (!GpxDBGrid->isColumnHidden(c))
                track += GpxDBGrid->columnWidth(c);
        }
        // The total is at least the photo columns plus 100, even past the splitter's own width.
        const int total = std::max(splitter->width() - splitter->handleWidth(), width + 100);
        // With photo columns of 600, a track reserve of 400 and a 1195-pixel total, photo gets
        // min(650, 795) = 650; with a 700 total it gets 300; it never drops below 100.
        const int photo = std::max(std::min(width + 50, total - track), 100);
        // If the sizes sum to more than the splitter's width, the splitter spreads the difference
        // by the ratio of the two sizes.
        splitter->setSizes({photo, total - photo});
    }
}

void TMainForm::setStatusText(const QString &text) { StatusPanels[1]->setText(text); }

void TMainForm::updateStatusSize()
{
    // Shows the window's size, such as "1440×860", updated on every resize.
    StatusPanels[2]->setText(QStringLiteral("%1×%2").arg(width()).arg(height()));
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    updateStatusSize();
}

// ---- Merge options -------------------------------------------------------------------------------

void TMainForm::mergeControlsToSession()
{
    MergeOptions &merge = KartolinSession::current().merge;
    merge.correctionSignIndex = TimeCorrectionSignComboBox->currentIndex();
    // The correction is kept as the texts typed; it is converted only when used.
    merge.correctionDays = DateCorrectionEdit->text();
    merge.correctionTime = TimeCorrectionMaskEdit->text();
    merge.completionInterval = CompletionIntervalSpinEdit->value();
    merge.timeRange = TimeRangeSpinEdit->value();
    merge.keepBackup = OriginalCheckBox->isChecked();
    merge.writeSidecar = SidecarCheckBox->isChecked();
}

void TMainForm::sessionToMergeControls()
{
    // Copied by value: each setter below emits a change that rewrites the session's options from
    // the controls, which would alter a reference mid-way.
    const MergeOptions merge = KartolinSession::current().merge;
    TimeCorrectionSignComboBox->setCurrentIndex(merge.correctionSignIndex);
    DateCorrectionEdit->setText(merge.correctionDays);
    TimeCorrectionMaskEdit->setText(merge.correctionTime);
    CompletionIntervalSpinEdit->setValue(merge.completionInterval);
    TimeRangeSpinEdit->setValue(merge.timeRange);
    OriginalCheckBox->setChecked(merge.keepBackup);
    SidecarCheckBox->setChecked(merge.writeSidecar);
}

void TMainForm::spinCorrection(int step)
{
    const MergeOptions &merge = KartolinSession::current().merge;
    // The current correction is copied before the controls change.
    const CorrectionParts current{merge.correctionSignIndex, merge.correctionDays, merge.correctionTime};
    // StepCorrection returns nothing when the current texts cannot be converted; the error is
    // shown and the controls stay as they were.
    const std::optional<CorrectionParts> parts = StepCorrection(current, step);
    if (!parts) {
        Prompt().inform(PromptKind::Error, CorrectionConversionError(current));
        return;
    }
    // Setting the controls updates the session through their change signals.
    TimeCorrectionSignComboBox->setCurrentIndex(parts->signIndex);
    DateCorrectionEdit->setText(parts->daysText);
    TimeCorrectionMaskEdit->setText(parts->timeText);
}

// ---- Drag and drop -------------------------------------------------------------------------------

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drops carrying URLs are accepted; others are refused at entry.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // The drop is accepted before the count check, so a refused multi-file drop still completes
    // with the warning.
    event->acceptProposedAction();
    if (urls.size() >= 2) {
        Prompt().inform(PromptKind::Warning, QStringLiteral("ドロップするファイルは1つにしてください"));
        return;
    }
    // A non-local URL gives an empty path, which neither check accepts, so nothing opens.
    const QString path = urls.first().toLocalFile();
    if (folderExists(path))
        OpenPhotoFolder(QDir::cleanPath(path), AutoGpxFileRead);
    else if (fileExists(path) && HasTrackFileExtension(path))
        OpenGpxFile(path);
}

// ---- Loading -------------------------------------------------------------------------------------

QString TMainForm::PhotoFolder() const { return KartolinSession::current().photoFolder; }
QString TMainForm::GpxFileName() const { return KartolinSession::current().gpxFileName; }

QPoint TMainForm::photoGridCentre() const
{
    // Global coordinates, so the importer's overlay can be placed over the grid whatever the
    // window's position.
    return ExifDBGridPanel->mapToGlobal(ExifDBGridPanel->rect().center());
}

QPoint TMainForm::trackGridCentre() const
{
    return GpxDBGridPanel->mapToGlobal(GpxDBGridPanel->rect().center());
}

void TMainForm::OpenPhotoFolder(const QString &folder, bool automaticGpxSearch)
{
    KartolinSession &session = KartolinSession::current();
    ExifGridTitlePanel->clear();
    PhotoFolderLabel->setText(folder);
    // A plain string comparison: the same folder read again keeps its track, any other name
    // empties the track table and forgets the file.
    if (folder != session.photoFolder) {
        // Another folder: its photos were not taken along the loaded track.
        if (TKartolinDB *database = db()) {
            DbChangeScope change(*database, DbTable::Gpx);
            database->exec(QStringLiteral("DELETE FROM Gpx"));
        }
        GpxFileNameLabel->clear();
        GpxGridTitlePanel->clear();
        session.gpxFileName.clear();
    }
    ActionMapInfClear();

    // Set before the import because importPhotoFolder reads the folder from the session.
    session.photoFolder = folder;
    importPhotoFolder();
    const int photos = exifRowCount();
    ExifGridTitlePanel->setText(QStringLiteral("写真 Exifデータ   %1件").arg(photos));
    // Only a folder that gave photos enters the recent list; "1" names the photo-folder list and
    // "2" the track list.
    if (photos > 0)
        AddToRecentList(QStringLiteral("1"), folder);
    DeleteFolderFiles(RunWorkFile(QStringLiteral("TempPhoto")));

    if (automaticGpxSearch) {
        // One file is taken directly, several ask the user, none leaves the track alone.
        const GpxPick pick = PickGpxFileInFolder(folder);
        QString file;
        if (pick.kind == GpxPickKind::One)
            file = pick.file;
        else if (pick.kind == GpxPickKind::Choose)
            file = chooseGpxFileIn(folder);
        // Without a file the track stays as it is: empty after another folder, the loaded one when the
        // same folder was read again.
        if (!file.isEmpty()) {
            session.gpxFileName = file;
            GpxGridTitlePanel->clear();
            GpxFileNameLabel->setText(file);
            loadGpxTable();
            setGpxGridTitleFromTable(file);
        }
    }
    // Every load marks the session's data as changed and then refreshes the command states.
    session.markDataChanged();
    updateCommandStates();
}

void TMainForm::OpenGpxFile(const QString &file)
{
    KartolinSession &session = KartolinSession::current();
    // Set first: the loader is given no file name, and its failure message reads it from the
    // session.
    session.gpxFileName = file;
    GpxGridTitlePanel->clear();
    GpxFileNameLabel->setText(file);
    loadGpxTable();
    ActionMapInfClear();
    // A failed load shows 0 points and does not enter the recent list.
    setGpxGridTitleFromTable(file);
    session.markDataChanged();
    updateCommandStates();
}

bool TMainForm::loadGpxTable()
{
    // The overlay stands over the grid that will show the track; the status bar says what is built.
    setBusy(true, QStringLiteral("データベース作成...."));
    // The loader places its overlay over the track grid's centre.
    const GpxLoadResult result = ActionGpxToDB3(trackGridCentre());
    setBusy(false);
    if (!result.upDownError.isEmpty())
        MemoDebug->append(result.upDownError);
    if (!result.ok()) {
        qWarning("GPX file not loaded: %s", qPrintable(result.error));
        // A file of another format says why (no timed points, GPSBabel's own message).
        const bool converted = !ConverterFormatFor(KartolinSession::current().gpxFileName).isEmpty();
        Prompt().inform(PromptKind::Warning, converted ? GpxUnsuitableFileMessage + QStringLiteral("\r\n") + result.error
                                                       : GpxUnsuitableFileMessage);
        // The name is forgotten on failure, so the track commands stay disabled in
        // updateCommandStates.
        KartolinSession::current().gpxFileName.clear();
        GpxFileNameLabel->clear();
    }
    // The track was reloaded: its elevation writer waits for a new look-up.
    updateCommandStates(false, true);
    return result.ok();
}

void TMainForm::setGpxGridTitleFromTable(const QString &file)
{
    const int points = gpxRowCount();
    GpxGridTitlePanel->setText(QStringLiteral("ＧＰＸファイル   %1ポイント").arg(points));
    if (points > 0)
        AddToRecentList(QStringLiteral("2"), file);
}

QString TMainForm::chooseGpxFileIn(const QString &folder)
{
    QFileDialog dialog(this, QString(), folder);
    dialog.setNameFilters(TrackFileDialogFilters());
    dialog.setObjectName(QStringLiteral("GpxOpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The Qt dialog is used rather than the desktop's, and KeepOverParent positions it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    KeepOverParent(&dialog);
    // Cancelling or choosing nothing returns an empty name, which callers treat as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void TMainForm::actionPhotoFolder()
{
    const QString loaded = PhotoFolder();
    // The dialog starts in the loaded folder's parent, so neighbouring folders are in view.
    const QString start = loaded.isEmpty() ? QString() : QFileInfo(loaded).absolutePath();
    QFileDialog dialog(this, QStringLiteral("写真フォルダ"), start);
    dialog.setObjectName(QStringLiteral("PhotoFolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    KeepOverParent(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The chosen path is cleaned as the dropped one is, for the same folder comparison.
    OpenPhotoFolder(QDir::cleanPath(dialog.selectedFiles().first()), AutoGpxFileRead);
}

void TMainForm::actionSelectGpxFile()
{
    const QString gpx = GpxFileName();
    const QString photos = PhotoFolder();
    QString start;
    // Start in the loaded track's folder, else in the photo folder's parent, else the dialog's
    // default.
    if (!gpx.isEmpty())
        start = QFileInfo(gpx).absolutePath();
    else if (!photos.isEmpty())
        start = QFileInfo(photos).absolutePath();
    const QString file = chooseGpxFileIn(start);
    if (!file.isEmpty())
        OpenGpxFile(file);
}

void TMainForm::actionFileClear()
{
    // Anything but OK leaves the loading as it is.
    if (Prompt().ask(PromptKind::Information, QStringLiteral("読込を初期化し、DBを最適化します"),
                     {PromptButton::OK, PromptButton::Cancel})
        != PromptButton::OK)
        return;
    KartolinSession &session = KartolinSession::current();
    session.photoFolder.clear();
    session.gpxFileName.clear();
    PhotoFolderLabel->clear();
    GpxFileNameLabel->clear();
    if (TKartolinDB *database = db()) {
        // The working tables are emptied and compacted; the panes and titles then return to their
        // empty state.
        database->emptyWorkingTables();
        ActionCompactDBJRO(*database);
    }
    ExifGridTitlePanel->setText(ExifGridTitleDefault);
    GpxGridTitlePanel->setText(GpxGridTitleDefault);
    AnalysisRichEdit->clear();
    HintRichEdit->clear();
    InquiryRichEdit->clear();
    ActionMapInfClear();
    // The next start reopens nothing.
    {
        IniFile ini;
        // Erasing the Files section means the next start finds no stored folder or track.
        ini.eraseSection(IniKeys::Files);
        ini.flushOrWarn();
    }
    // Both tables were emptied: both elevation writers wait for new look-ups.
    updateCommandStates(true, true);
}

void TMainForm::ActionMapInfClear()
{
    // Only a GeoJSON form that is a direct child of the window is cleared.
    if (auto *map = findChild<TMakeGeoJsonForm *>(QString(), Qt::FindDirectChildrenOnly))
        map->ActionAllGeoJsonClear();
    // The map files of the program's Temp folder describe data that is no longer loaded.
    DeleteFolderFiles(ProgramTempFolder());
}

// ---- Recent-files lists --------------------------------------------------------------------------

void TMainForm::AddToRecentList(const QString &kind, const QString &path)
{
    // An unknown kind gives no list, and nothing changes.
    if (RecentFileList *list = m_recent.list(kind)) {
        list->touch(path);
        ActionFileListMenuSet();
    }
}

void TMainForm::ActionFileListMenuSet()
{
    // prune drops entries whose folder or file no longer exists and returns the rest in order.
    const QStringList folders = m_recent.UsedPhotoFolderListMemoT.prune(folderExists);
    const QStringList files = m_recent.UsedGpxFileListMemoT.prune(fileExists);
    auto fill = [](const std::array<QAction *, RecentFileList::MenuEntries> &entries, const QStringList &paths) {
        for (int n = 0; n < RecentFileList::MenuEntries; ++n) {
            // Entries beyond the list's length are emptied and hidden.
            const bool shown = n < paths.size();
            // '&' in a path is shown as itself, not taken as an access key; the path is kept beside.
            entries[n]->setText(shown ? QString(RecentEntryCaption(n, paths[n])).replace(QLatin1Char('&'), QStringLiteral("&&"))
                                      : QString());
            // The raw path is kept in the action's data, since the caption is numbered and
            // escaped; openRecent reads the data.
            entries[n]->setData(shown ? paths[n] : QString());
            entries[n]->setVisible(shown);
        }
    };
    fill(UsedPhotoFolder, folders);
    fill(UsedGpxFile, files);
    // Entry 0 is visible exactly when its list is not empty.
    const bool anyEntry = UsedPhotoFolder[0]->isVisible() || UsedGpxFile[0]->isVisible();
    ActionDeleteFileList->setVisible(anyEntry);
    // With nothing to reopen the sub-menu cannot be opened: an empty pop-up shown once under X11 is never
    // mapped again, so the entries added later would stay out of sight until the program restarts.
    ReopenMenu->menuAction()->setEnabled(anyEntry);
}

void TMainForm::openRecentPhotoFolder(int index)
{
    const QString folder = UsedPhotoFolder[index]->data().toString();
    // Checked again at click time: the folder may have vanished since the menu was filled.
    if (folderExists(folder))
        OpenPhotoFolder(folder, AutoGpxFileRead);
}

void TMainForm::openRecentGpxFile(int index)
{
    const QString file = UsedGpxFile[index]->data().toString();
    // The extension check keeps a renamed or other file from being loaded as a track.
    if (fileExists(file) && HasTrackFileExtension(file))
        OpenGpxFile(file);
}

void TMainForm::actionDeleteFileList()
{
    if (Prompt().ask(PromptKind::Confirmation, QStringLiteral("ファイル使用履歴を削除していいですか？"),
                     {PromptButton::Yes, PromptButton::No})
        != PromptButton::Yes)
        return;
    // Both lists are emptied in memory; they are written out at the next shut-down.
    m_recent.UsedPhotoFolderListMemoT.clear();
    m_recent.UsedGpxFileListMemoT.clear();
    ActionFileListMenuSet();
}

// ---- Other commands ------------------------------------------------------------------------------

// A command that failed ends with its reason on screen, as the general error report would show it.
void TMainForm::reportFailure(const QString &error)
{
    // The error goes to the log and to the user.
    qWarning("%s", qPrintable(error));
    Prompt().inform(PromptKind::Error, error);
}

void TMainForm::actionDeleteKensakuRireki()
{
    if (TKartolinDB *database = db()) {
        const CacheDeletionResult result = ::ActionDeleteKensakuRireki(*database);
        // Only a failed deletion is reported; other outcomes are silent.
        if (result.outcome == CacheDeletion::Failed)
            reportFailure(result.error);
    }
}

void TMainForm::actionPhotoOpen()
{
    // Without a current photo the value is empty and nothing opens.
    const QString file = currentPhotoValue(QStringLiteral("SourceFile")).toString();
    // Without a program for the file type (or without xdg-open) nothing would happen at all.
    if (!file.isEmpty() && !ShellOpen(file))
        Prompt().inform(PromptKind::Error, PhotoOpenFailedMessage(file));
}

void TMainForm::actionInquiry()
{
    TKartolinDB *database = db();
    if (!database)
        return;
    const MergeOptions merge = KartolinSession::current().merge;
    // The correction is checked first; an unconvertible one is reported and no analysis runs.
    if (!CorrectionSeconds(merge)) {
        Prompt().inform(PromptKind::Error, CorrectionConversionError({merge.correctionSignIndex, merge.correctionDays,
                                                                      merge.correctionTime}));
        return;
    }
    setBusy(true, QStringLiteral("解析中"));
    const InquiryOutcome outcome = ::ActionInquiry(*database, merge);
    setBusy(false);
    // The analysis query text goes to the hidden debug memo.
    MemoDebug->append(TKartolinDB::datasetSql(Dataset::JBGpxQ));
    // An error is reported, yet whatever analysis ran is still shown.
    if (!outcome.error.isEmpty())
        reportFailure(outcome.error);
    showAnalysis(outcome);
    // The current photo's track marks and position are refreshed from the new analysis.
    photoRowChanged();
}

void TMainForm::showAnalysis(const InquiryOutcome &outcome)
{
    // When no analysis ran, the panes keep their previous reports.
    if (!outcome.ran)
        return;
    showReport(AnalysisRichEdit, outcome.report.summary);
    showReport(HintRichEdit, outcome.report.hint);
    ActionMapInfClear();
}

void TMainForm::showReport(QTextEdit *pane, const QList<ReportLine> &lines)
{
    // Each line becomes its own block in its own colour; a blank block follows the last line.
    pane->clear();
    QTextCursor cursor(pane->document());
    for (const ReportLine &line : lines) {
        QTextCharFormat format;
        format.setForeground(ToQColor(line.color));
        cursor.insertText(line.text, format);
        cursor.insertBlock();
    }
}

void TMainForm::actionKartolin()
{
    TKartolinDB *database = db();
    if (!database)
        return;
    WriteBackView view;
    // The callbacks let the write-back show its analysis and busy state in this window without
    // knowing it.
    view.analysed = [this](const InquiryOutcome &outcome) { showAnalysis(outcome); };
    view.busy = [this](bool busy) { setBusy(busy); };
    const WriteBackResult result = ::ActionKartolin(*database, KartolinSession::current(), view);
    writeBackDone(result);
}

void TMainForm::actionKartolinThis()
{
    TKartolinDB *database = db();
    if (!database)
        return;
    WriteBackView view;
    view.busy = [this](bool busy) { setBusy(busy); };
    const WriteBackResult result = ::ActionKartolinThis(*database, KartolinSession::current(),
                                                        currentPhotoValue(QStringLiteral("ID")).toLongLong(), view);
    writeBackDone(result);
}

void TMainForm::writeBackDone(const WriteBackResult &result)
{
    // The write puts the correction's time text back to "00:00:00".
    sessionToMergeControls();
    if (result.outcome == WriteOutcome::Failed)
        Prompt().inform(PromptKind::Error, result.error);
    // Only a successful write clears the map files, refreshes the marks and reports the sidecar
    // positions.
    if (result.outcome == WriteOutcome::Written) {
        ActionMapInfClear();
        photoRowChanged();
        setStatusText(SidecarPositionsMessage(result.reimport.sidecarPositions));
        // The photos were read again with their new positions.
        updateCommandStates(true, false);
        // After the bulk write: the photos the re-import does not find at their planned position.
        const QString offPlan = OffPlanMessage(result.checks);
        if (!offPlan.isEmpty())
            Prompt().inform(PromptKind::Warning, offPlan);
    }
}

void TMainForm::setBusy(bool busy, const QString &doing)
{
    // The busy cursor and, in the status bar's middle panel, what the command is doing.
    if (busy) {
        // Qt keeps override cursors as a stack, so each busy call with true needs one with false.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        setStatusText(doing);
    } else {
        QApplication::restoreOverrideCursor();
        setStatusText(QString());
    }
}

TPhotoMapForm *TMainForm::ensurePhotoMapForm()
{
    // Without a database no viewer is created and callers receive null; the host is created before
    // the viewer that uses it.
    if (!m_photoMap && db()) {
        m_viewerHost = std::make_unique<MainViewerHost>(*this);
        m_photoMap = new TPhotoMapForm(*db(), *m_viewerHost, this);
    }
    return m_photoMap;
}

void TMainForm::actionShowImage()
{
    // The viewer's map needs Qt WebEngine; without it the check has told the user why.
    if (!EnsureWebView2Runtime())
        return;
    TPhotoMapForm *viewer = ensurePhotoMapForm();
    // The viewer is moved to the current photo only when showViewer succeeded.
    if (viewer && viewer->showViewer())
        ActionExifDBGridCellClick();
}

void TMainForm::ActionExifDBGridCellClick()
{
    // A hidden or not-yet-created viewer is not updated.
    if (m_photoMap && m_photoMap->isVisible())
        m_photoMap->ActionExifDBGridCellClick();
}

void TMainForm::actionGpxPosMap()
{
    if (TPhotoMapForm *viewer = ensurePhotoMapForm())
        viewer->ActionGpxPosMap();
}

TCameraClockCorrectionForm *TMainForm::ensureCameraClockForm()
{
    if (!m_cameraClockForm) {
        // Created once, parented to the window; KartolinMain creates it before the first show.
        m_cameraClockForm = new TCameraClockCorrectionForm(this);
        m_cameraClockForm->setObjectName(QStringLiteral("CameraClockCorrectionForm"));
    }
    return m_cameraClockForm;
}

void TMainForm::actionCameraClockCorrection()
{
    TCameraClockCorrectionForm *dialog = ensureCameraClockForm();
    // A cancelled dialog leaves the correction unchanged.
    if (dialog->exec() != QDialog::Accepted)
        return;
    const CorrectionParts parts = dialog->correction();
    // The controls' change signals copy the accepted correction into the session.
    TimeCorrectionSignComboBox->setCurrentIndex(parts.signIndex);
    DateCorrectionEdit->setText(parts.daysText);
    TimeCorrectionMaskEdit->setText(parts.timeText);
}

void TMainForm::actionDeleteInquiry()
{
    TKartolinDB *database = db();
    if (!database)
        return;
    QString error;
    // A failure is reported, but the panes are cleared and the marks refreshed regardless.
    if (!::ActionDeleteInquiry(*database, &error))
        reportFailure(error);
    AnalysisRichEdit->clear();
    InquiryRichEdit->clear();
    HintRichEdit->clear();
    photoRowChanged();
}

void TMainForm::actionDeleteGPSFromThisExif()
{
    TKartolinDB *database = db();
    if (!database)
        return;
    const GpsRemovalResult result = ::ActionDeleteGPSFromThisExif(*database, KartolinSession::current(),
                                                                currentPhotoValue(QStringLiteral("ID")).toLongLong());
    // A failure is reported; only a removal clears the map files and refreshes the command states.
    if (result.outcome == GpsRemoval::Failed)
        reportFailure(result.error);
    if (result.outcome == GpsRemoval::Removed) {
        ActionMapInfClear();
        // The photo was read again without its position.
        updateCommandStates(true, false);
    }
}

void TMainForm::actionUndoGpsWrites(bool onePhoto)
{
    TKartolinDB *database = db();
    if (!database)
        return;
    // The ID is read before the undo, since a re-read resets the models.
    const qint64 exifId = currentPhotoValue(QStringLiteral("ID")).toLongLong();
    const QStringList photos =
        onePhoto ? QStringList{currentPhotoValue(QStringLiteral("SourceFile")).toString()} : ImportedPhotos(*database);
    // With no current photo the single undo stops before touching any file.
    if (onePhoto && photos.first().isEmpty())
        return;
    const BackupResult result = UndoGpsWrites(photos);
    // Files were restored only when the count is positive; a partial restore still re-reads.
    if (result.files > 0) {
        // The photos hold what they held before the writes: read them again.
        if (onePhoto) {
            // The single photo is re-read by its ID; the whole folder is imported again otherwise.
            const PhotoImportResult reread = ActionExifToThisDB(*database, exifId, PhotoFolder());
            if (reread.status == PhotoImportResult::Status::Failed)
                reportFailure(reread.error);
            ActionMapInfClear();
            photoRowChanged();
            updateCommandStates(true, false);
        } else {
            importPhotoFolder();
            ActionMapInfClear();
        }
    }
    // Failures are reported after any re-read, so the grid already shows what was restored.
    if (result.outcome == BackupOutcome::Failed)
        Prompt().inform(PromptKind::Error, UndoFailedMessage(result.failures));
}

void TMainForm::actionPurgeBackups()
{
    TKartolinDB *database = db();
    if (!database)
        return;
    // Works on the imported photos' backups; only a failure is reported.
    const BackupResult result = PurgeBackups(ImportedPhotos(*database));
    if (result.outcome == BackupOutcome::Failed)
        Prompt().inform(PromptKind::Error, PurgeFailedMessage(result.failures));
}

void TMainForm::updateCommandStates(bool photosReloaded, bool trackReloaded)
{
    // Every data command needs an open database; a missing module counts as closed.
    const bool open = db() && db()->isOpen();
    ActionInquiry->setEnabled(open);
    ActionDeleteInquiry->setEnabled(open);
    ActionDeleteGPSFromThisExif->setEnabled(open);
    for (QAction *a : {ActionUndoGpsWrites, ActionUndoGpsWriteThis, ActionPurgeBackups})
        a->setEnabled(open);
    ActionKartolin->setEnabled(open);
    ActionKartolinThis->setEnabled(open);
    // A track or folder name is set in the session only while its data is loaded.
    const bool track = open && !GpxFileName().isEmpty();
    const bool photos = open && !PhotoFolder().isEmpty();
    for (QAction *a : {ActionDeleteGpxBeforeThis, ActionDeleteGpxAfterThis, ActionExportNowGpx, ActionGpxGridToCSV,
                       ActionGpxGridToKml})
        a->setEnabled(track);
    ActionExifGridToCSV->setEnabled(photos);
    ActionExifAllToCSV->setEnabled(photos);

    // The elevation look-ups work on what the tables hold (the service commands exist only with the data
    // module). A writer is enabled by its own look-up run and waits for a new one once its table was
    // loaded again or emptied.
    const bool serviceCommands = open && m_elevationCommands;
    // Row counts come from the database tables, not the models.
    const bool photoRows = serviceCommands && exifRowCount() > 0;
    const bool trackRows = serviceCommands && gpxRowCount() > 0;
    ActionGsiGoAboveSeaLevelToExifDB->setEnabled(photoRows);
    // A table reloaded or emptied disables its writer; otherwise the writer keeps the state its
    // look-up gave it.
    if (photosReloaded || !photoRows)
        ActionGsiGoAboveSeaLevelDBToExif->setEnabled(false);
    ActionGsiGoAboveSeaLevelToGpxDB->setEnabled(trackRows);
    if (trackReloaded || !trackRows)
        ActionGsiGoAboveSeaLevelDBToNewGpxFile->setEnabled(false);
}

void TMainForm::importPhotoFolder()
{
    TKartolinDB *database = db();
    if (!database)
        return;
    // The importer places its overlay over the photo grid's centre.
    setBusy(true, QStringLiteral("Exif情報を抽出中！！"));
    const PhotoImportResult result = ActionExifToDB(*database, PhotoFolder(), photoGridCentre());
    setBusy(false);
    if (result.status == PhotoImportResult::Status::Failed)
        reportFailure(result.error);
    setStatusText(SidecarPositionsMessage(result.sidecarPositions));
    // A new import invalidates every report of the previous analysis.
    AnalysisRichEdit->clear();
    InquiryRichEdit->clear();
    HintRichEdit->clear();
    photoRowChanged();
    // The photos were reloaded: their elevation writer waits for a new look-up.
    updateCommandStates(true, false);
}

// ---- Grids ---------------------------------------------------------------------------------------

void TMainForm::setupGridModels()
{
    TKartolinDB *database = db();
    // Without a database no models exist and every method that checks m_models does nothing.
    if (!database)
        return;
    m_models = new GridModels(*database, this);
    m_models->setStyle(WindowGridStyle());
    const std::array<std::pair<QTableView *, GridModel *>, 3> grids{
        {{ExifDBGrid, m_models->exifInq()}, {GpxDBGrid, m_models->gpx()}, {InquiryDBGrid, m_models->inquiry()}}};
    for (const auto &entry : grids) {
        // Plain variables, not structured bindings: clang 14 cannot capture those in the lambdas below.
        QTableView *const grid = entry.first;
        GridModel *const model = entry.second;
        grid->setModel(model);
        // Each column starts hidden or shown as the model says and follows its later changes.
        for (int c = 0; c < model->columnCount(); ++c)
            grid->setColumnHidden(c, !model->isColumnVisible(c));
        connect(model, &GridModel::columnVisibilityChanged, grid,
                [grid](int column, bool visible) { grid->setColumnHidden(column, !visible); });
        // The model learns the view's current row to draw its own marks on it.
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, model,
                [model](const QModelIndex &current) { model->setCurrentRow(current.row()); });
    }
    // The photo and analysis grids show their current row through the model's marks.
    ExifDBGrid->setItemDelegate(new MarkedRowDelegate(ExifDBGrid));
    InquiryDBGrid->setItemDelegate(new MarkedRowDelegate(InquiryDBGrid));
    // The track grid allows several rows, so it keeps Qt's selection drawing, in the marked-row
    // colour with normal text.
    QPalette trackPalette = GpxDBGrid->palette();
    trackPalette.setColor(QPalette::Highlight, ToQColor(MarkedRowColor));
    trackPalette.setColor(QPalette::HighlightedText, palette().color(QPalette::Text));
    GpxDBGrid->setPalette(trackPalette);
    setColumnWidths();

    // Connected in this order, so the track marks update before the viewer follows the row.
    connect(ExifDBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TMainForm::photoRowChanged);
    connect(ExifDBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TMainForm::ActionExifDBGridCellClick);
    // A click on the track grid while the viewer shows moves the marker and the chart's cursor there.
    connect(GpxDBGrid, &QTableView::clicked, this, [this] {
        if (m_photoMap && m_photoMap->isVisible())
            m_photoMap->ActionGpxPosMap();
    });
    connect(m_models, &GridModels::refreshed, this, &TMainForm::modelsRefreshed);
    // Run once now, so the grids take their first current row before any refresh signal.
    modelsRefreshed();
}

void TMainForm::setColumnWidths()
{
    // Without models there are no columns to size.
    if (!m_models)
        return;
    for (QTableView *grid : {ExifDBGrid, GpxDBGrid, InquiryDBGrid}) {
        auto *model = static_cast<GridModel *>(grid->model());
        const int charWidth = QFontMetrics(grid->font()).horizontalAdvance(QLatin1Char('0'));
        // The marked cell is drawn bold: values are measured that way, plus the cell's text margins.
        QFont bold = grid->font();
        bold.setBold(true);
        const QFontMetrics valueMetrics(bold);
        // Both sides' focus frame margin plus one, and 2 more: the text margins of a cell.
        const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 2;
        // Captions are measured bold too: the header draws the current column's caption so.
        QFont captionFont = grid->horizontalHeader()->font();
        captionFont.setBold(true);
        const QFontMetrics captionMetrics(captionFont);
        const int captionMargins = 2 * grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, grid->horizontalHeader()) + 4;
        // Digits need not be equally wide: every digit of a widest value is measured as the widest one.
        QChar widestDigit = QLatin1Char('0');
        // The widest of the ten digits stands in for every digit.
        for (char d = '1'; d <= '9'; ++d) {
            if (valueMetrics.horizontalAdvance(QLatin1Char(d)) > valueMetrics.horizontalAdvance(widestDigit))
                widestDigit = QLatin1Char(d);
        }
        for (int c = 0; c < model->columnCount(); ++c) {
            // A field width of 10 at 7 pixels per character gives 78; 0 means no fixed width.
            int width = model->field(c).width > 0 ? model->field(c).width * charWidth + 8 : 0;
            // Columns are at least as wide as their widest value in the chosen format (more decimals,
            // degrees-minutes-seconds text), so no value is cut off.
            QString widest = model->widestText(c);
            // If '4' is the widest digit, "35.12" is measured as "44.44".
            for (QChar &ch : widest) {
                if (ch.isDigit())
                    ch = widestDigit;
            }
            if (!widest.isEmpty())
                width = std::max(width, valueMetrics.horizontalAdvance(widest) + margins);
            // The caption shows whole as well ("地理院標高(海抜)" is wider than its values).
            if (width > 0)
                width = std::max(width, captionMetrics.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + captionMargins);
            // A column with no field width and no values keeps its current width.
            if (width > 0)
                grid->setColumnWidth(c, width);
        }
    }
}

void TMainForm::modelsRefreshed()
{
    // The summary and hint describe the analysis rows: whatever emptied them (a re-import after a
    // write, a new track, the analysis reset, clearing the loading) leaves no summary behind.
    if (m_models->inquiry()->rowCount() == 0) {
        AnalysisRichEdit->clear();
        HintRichEdit->clear();
        InquiryRichEdit->clear();
    }
    // A reload resets the models: the photo grid returns to the photo it showed (or the first one),
    // and the track grid follows it again.
    ExifInqModel *photos = m_models->exifInq();
    if (photos->rowCount() == 0) {
        m_models->gpx()->setCurrentPhoto(std::nullopt);
        return;
    }
    // A photo no longer present gives a row below 0, so the grid falls back to row 0.
    const int row = std::max(photos->rowOfId(m_currentPhotoId), 0);
    // The current column is kept, or column 0 when none was current.
    ExifDBGrid->setCurrentIndex(photos->index(row, std::max(ExifDBGrid->currentIndex().column(), 0)));
    // Called directly, since setting the same index may not emit currentRowChanged.
    photoRowChanged();
}

void TMainForm::refreshGrids()
{
    // Only an open database is queried.
    if (m_models && db() && db()->isOpen())
        m_models->refresh();
}

void TMainForm::applyGridDisplay()
{
    if (!m_models)
        return;
    // Digits and coordinate form apply separately to photos and track; colours go in the settings'
    // RGB form.
    m_models->setPhotoDigits(m_display.exifLatLonDigits, m_display.exifEleDigits);
    m_models->setTrackDigits(m_display.gpxLatLonDigits, m_display.gpxEleDigits);
    m_models->setLatLonForm(m_display.latLonForm);
    m_models->setColours(ToRgbColor(FontColor1), ToRgbColor(FontColor2), ToRgbColor(FontColor3));
    setColumnWidths();
}

QVariant TMainForm::currentPhotoValue(const QString &field) const
{
    // Without models the value is null, which callers treat as no current photo.
    return m_models ? m_models->exifInq()->rawValue(ExifDBGrid->currentIndex().row(), field) : QVariant();
}

int TMainForm::exifRowCount() const
{
    TKartolinDB *database = db();
    // A closed database counts as 0 rows.
    return database && database->isOpen() ? database->scalar(QStringLiteral("select count(*) from Exif")).toInt() : 0;
}

int TMainForm::gpxRowCount() const
{
    TKartolinDB *database = db();
    return database && database->isOpen() ? database->scalar(QStringLiteral("select count(*) from Gpx")).toInt() : 0;
}

void TMainForm::selectRow(QTableView *grid, int row)
{
    // A negative row, such as an ID not found, leaves the selection unchanged.
    if (row >= 0)
        grid->setCurrentIndex(grid->model()->index(row, std::max(grid->currentIndex().column(), 0)));
}

void TMainForm::photoRowChanged()
{
    TKartolinDB *database = db();
    if (!m_models || !database || !database->isOpen())
        return;
    const int row = ExifDBGrid->currentIndex().row();
    const QVariant exifId = currentPhotoValue(QStringLiteral("ID"));
    // Without a current photo ID the remembered photo stays as it was.
    if (exifId.isNull())
        return;
    m_currentPhotoId = exifId.toLongLong();
    // The track grid marks the photo's points and moves to the point of its analysis, else to the
    // point nearest in time to its corrected capture time.
    GpxModel *track = m_models->gpx();
    track->setCurrentPhoto(m_models->exifInq()->trackMarks(row));
    // Without track points there is no point to move to.
    if (track->rowCount() == 0)
        return;
    // The point comes from the analysis, or else the one nearest in time to the corrected capture
    // time.
    const std::optional<qint64> gpxId = ExifInqQAfterScroll(*database, m_currentPhotoId, KartolinSession::current().merge);
    if (gpxId) {
        const int trackRow = track->rowOfId(*gpxId);
        selectRow(GpxDBGrid, trackRow);
        // A point not in the model scrolls to row 0.
        GpxDBGrid->scrollTo(GpxDBGrid->model()->index(std::max(trackRow, 0), 0));
    }
}

void TMainForm::gpxGridDoubleClicked()
{
    // The labels, not the session, decide: they show only data that loaded.
    const bool photos = !PhotoFolderLabel->text().isEmpty();
    const bool track = !GpxFileNameLabel->text().isEmpty();
    if (!photos && !track)
        Prompt().ask(PromptKind::Warning, QStringLiteral("Gpxファイルを指定してください"), {PromptButton::Close});
    else if (photos && track)
        ActionShowImage->trigger();
    else if (track)
        ActionGpxPosMap->trigger();
}

void TMainForm::pageChanged(int index)
{
    // Without models there is nothing to keep in step.
    if (!m_models)
        return;
    QWidget *page = PageControl1->widget(index);
    if (page == ExifGpxTabSheet) {
        // On the way back to the photo page, the analysis row's photo becomes current there.
        const QVariant exifId = m_models->inquiry()->rawValue(InquiryDBGrid->currentIndex().row(), QStringLiteral("ExifID"));
        if (!exifId.isNull())
            selectRow(ExifDBGrid, m_models->exifInq()->rowOfId(exifId.toLongLong()));
    } else if (page == InquiryTabSheet) {
        // On the way to the analysis page, the current photo's analysis row becomes current.
        const QVariant exifId = currentPhotoValue(QStringLiteral("ID"));
        if (!exifId.isNull())
            selectRow(InquiryDBGrid, m_models->inquiry()->rowOfExifId(exifId.toLongLong()));
    }
}
