#include "viewer/ui/PhotoMapForm.h"

#include "base/KartolinFunc.h"
#include "base/gui/ShellOpen.h"
#include "base/Paths.h"
#include "base/Session.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "base/WindowPlacement.h"
#include "widgets/DialogPlacement.h"
#include "widgets/MasterForm0.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"
#include "geotag/WriteBack.h"
#include "viewer/ExifText.h"
#include "viewer/gui/PhotoDisplay.h"
#include "viewer/ui/ElevationChart.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// The photo, scaled to fit with its aspect kept. It decodes only the pixels its size needs and decodes
// again when it has grown.
class PhotoImageWidget : public QWidget
{
public:
    explicit PhotoImageWidget(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("PhotoImage32"));
        setMinimumSize(100, 100);
        m_reload.setSingleShot(true);
        m_reload.setInterval(150);
        QObject::connect(&m_reload, &QTimer::timeout, this, [this] { decode(); });
    }
    // Shows the file turned by `degrees`; false when it cannot be read (the image is then empty).
    bool show(const QString &file, int degrees)
    {
        m_file = file;
        m_degrees = degrees;
        return decode();
    }
    void clear()
    {
        m_file.clear();
        m_image = QImage();
        update();
    }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        if (m_image.isNull())
            return;
        QSize size = m_image.size();
        size.scale(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_image);
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (!m_file.isEmpty() && (width() > m_image.width() + 1 && height() > m_image.height() + 1))
            m_reload.start();
    }

private:
    bool decode()
    {
        std::optional<QImage> image = LoadPhotoForDisplay(m_file, size() * devicePixelRatioF(), m_degrees);
        m_image = image ? *image : QImage();
        update();
        return image.has_value();
    }
    QString m_file;
    int m_degrees = 0;
    QImage m_image;
    QTimer m_reload;
};

namespace {

// Building the map page and reading a long track free tens of megabytes of text and rows at once; the
// C library keeps freed memory for reuse unless asked to give it back to the system.
void ReturnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

namespace {

const QString Section = QStringLiteral("PhotoMapForm");
const QStringList ValueRows = {QStringLiteral("センターの緯度"), QStringLiteral("センターの経度"),
                               QStringLiteral("クリック位置緯度"), QStringLiteral("クリック位置経度"),
                               QStringLiteral("クリック位置標高"), QStringLiteral("ズーム"),
                               QStringLiteral("レイヤ"), QStringLiteral("画像ファイル名")};

QPlainTextEdit *memo(const char *name, QWidget *parent)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    return m;
}

QString plainNumber(const QString &text) { return text.trimmed(); }

} // namespace

TPhotoMapForm::TPhotoMapForm(TKartolinDB &db, ViewerHost &host, QWidget *parent)
    : QMainWindow(parent, Qt::Window), m_db(db), m_host(host)
{
    setObjectName(QStringLiteral("PhotoMapForm"));
    setWindowTitle(QStringLiteral("写真情報と撮影位置"));
    resize(1400, 860);
    m_exifTool = std::make_unique<ExifToolSession>(ExifToolPath());
    createLayout();
    createActions();
    MasterFormKeys::install(this);
    readSettings();
    // The timer waits for the first showing. The run's work folder, where the page and the metadata text
    // go, is new with every run of the program, so there are no old files to clear.
}

TPhotoMapForm::~TPhotoMapForm() { shutDown(); }

void TPhotoMapForm::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Answers still on their way find the window gone from here on.
    m_alive.reset();
    Timer1->stop();
    writeSettings();
    m_exifTool->stop();
    // The page goes before its view, both before the profile and the application object.
    delete m_page;
    m_page = nullptr;
    delete m_web;
    m_web = nullptr;
    m_pageLoaded = false;
}

void TPhotoMapForm::createLayout()
{
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("MainSplitter"));
    m_photoSplit = new QSplitter(Qt::Vertical, m_split);
    m_photoSplit->setObjectName(QStringLiteral("PhotoPanel"));
    PhotoImage32 = new PhotoImageWidget(m_photoSplit);
    PhotoImage32->setContextMenuPolicy(Qt::CustomContextMenu);
    ExifMemo = memo("ExifMemo", m_photoSplit);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"), fixed.family()});
    ExifMemo->setFont(fixed);
    ExifMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ExifMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    PageControl = new QTabWidget(m_split);
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    m_mapSplit = new QSplitter(Qt::Vertical);
    m_mapSplit->setObjectName(QStringLiteral("MapSheet"));
    m_web = new QWebEngineView(m_mapSplit);
    m_web->setObjectName(QStringLiteral("EdgeBrowser1"));
    // The window owns the page (not the view), so that the page can be deleted before the view.
    m_page = new QWebEnginePage(QWebEngineProfile::defaultProfile(), this);
    m_page->setObjectName(QStringLiteral("EdgeBrowser1Page"));
    m_web->setPage(m_page);
    // The page is a local file that shows remote map tiles and asks the elevation service.
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    m_chart = new ElevationChart(m_mapSplit);
    m_chart->setObjectName(QStringLiteral("PanelChart"));
    m_mapSplit->setStretchFactor(0, 3);
    m_mapSplit->setStretchFactor(1, 1);
    PageControl->addTab(m_mapSplit, QStringLiteral("地図"));
    HtmlMemo = memo("HtmlMemo", PageControl);
    PageControl->addTab(HtmlMemo, QStringLiteral("Html"));
    InnerHTMLMemo = memo("InnerHTMLMemo", PageControl);
    PageControl->addTab(InnerHTMLMemo, QStringLiteral("InnerHTML"));
    MapValueListEditor = new QTableWidget(ValueRows.size(), 2, PageControl);
    MapValueListEditor->setObjectName(QStringLiteral("MapValueListEditor"));
    MapValueListEditor->setHorizontalHeaderLabels({QStringLiteral("項目"), QStringLiteral("値")});
    MapValueListEditor->verticalHeader()->hide();
    MapValueListEditor->horizontalHeader()->setStretchLastSection(true);
    MapValueListEditor->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < ValueRows.size(); ++i) {
        MapValueListEditor->setItem(i, 0, new QTableWidgetItem(ValueRows[i]));
        MapValueListEditor->setItem(i, 1, new QTableWidgetItem);
    }
    MapValueListEditor->setColumnWidth(0, 160);
    PageControl->addTab(MapValueListEditor, QStringLiteral("地図の要素"));
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (PageControl->currentWidget() == HtmlMemo)
            fillHtmlMemo();
    });
    m_split->setStretchFactor(0, 2);
    m_split->setStretchFactor(1, 3);
    setCentralWidget(m_split);

    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    const int widths[2] = {1200, 400};
    for (int i = 0; i < 2; ++i) {
        m_status[i] = new QLabel(bar);
        m_status[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_status[i]->setMinimumWidth(widths[i] / 4);
        m_status[i]->setMaximumWidth(widths[i]);
        bar->addWidget(m_status[i], i == 0 ? 3 : 1);
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(800);
    connect(Timer1, &QTimer::timeout, this, &TPhotoMapForm::ActionWebBrowserClick);

    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        // A reading asked of the page being replaced is stale: its answer, arriving while the next page
        // loads or after, would bring back the old page's pop-up and change count.
        ++m_readingTicket;
        m_reading = false;
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        // about:blank (the closed viewer's page) is no map page: its loading says nothing about the map.
        if (!info.url().isLocalFile())
            return;
        const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        m_pageLoaded = ok;
        m_pageChange = -1;
        // A failure shows the page's own error number (a network error, or the HTTP status).
        m_status[1]->setText(ok ? QStringLiteral(" Navigate成功") : QStringLiteral(" Navigate失敗   ") + QString::number(info.errorCode()));
        // The photo was chosen before the page could take scripts: its marker goes on now.
        if (ok && isVisible() && m_photo && m_photo->position)
            SetMarkerToMap(m_photo->position->first, m_photo->position->second);
        Q_EMIT pageLoadFinished(ok);
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                // The page's process ended under it: nothing answers any more until the page is loaded again.
                m_pageLoaded = false;
                ++m_readingTicket;
                m_reading = false;
                m_pageFile.clear();
                m_status[1]->setText(QStringLiteral(" Navigate失敗   ") + QString::number(exitCode));
            });
    connect(m_chart, &ElevationChart::backgroundClicked, this, &TPhotoMapForm::chartBackgroundClicked);
    connect(m_chart, &ElevationChart::pointClicked, this, &TPhotoMapForm::chartPointClicked);
}

void TPhotoMapForm::createActions()
{
    auto action = [this](const char *name, const QString &caption) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QAction *ActionClose = action("ActionClose", QStringLiteral("閉じる(&Z)"));
    ActionClose->setShortcut(Qt::Key_Escape);
    addAction(ActionClose);
    connect(ActionClose, &QAction::triggered, this, &QWidget::close);
    QAction *ActionNavigate = action("ActionNavigate", QStringLiteral("地図(ブラウザー)(&Z)"));
    connect(ActionNavigate, &QAction::triggered, this, [this] {
        if (!m_pageFile.isEmpty() && m_page)
            ShellOpen(m_page->url().isLocalFile() ? m_page->url().toLocalFile() : m_page->url().toString());
    });
    QAction *Action1 = action("Action1", QStringLiteral("写真(&Y)"));
    connect(Action1, &QAction::triggered, this, [this] {
        if (m_photo)
            ShellOpen(m_photo->sourceFile);
    });
    QAction *Action2 = action("Action2", QStringLiteral("&Exif"));
    connect(Action2, &QAction::triggered, this, [] { ShellOpen(RunWorkFile(ExifTextFile)); });
    QAction *Action3 = action("Action3", QStringLiteral("マーカの変更(&V)"));
    connect(Action3, &QAction::triggered, this, [this] {
        m_host.changeMarkers();
        ActionExifDBGridCellClick();
    });
    QAction *ActionWirteCrickPosition = action("ActionWirteCrickPosition", QStringLiteral("地図クリック位置をExifに書込み(&E)"));
    connect(ActionWirteCrickPosition, &QAction::triggered, this, &TPhotoMapForm::ActionWirteCrickPosition);
    QAction *ActionPhotoLatLonToMapCenter = action("ActionPhotoLatLonToMapCenter", QStringLiteral("写真の位置を地図の中心にセット(&Y)"));
    connect(ActionPhotoLatLonToMapCenter, &QAction::triggered, this, [this] {
        const std::optional<ViewerPhoto> photo = m_host.currentPhoto();
        if (photo && photo->position)
            SetMapCenter(photo->position->first, photo->position->second);
    });
    // The viewer's own way through the photos: the photo grid moves as a click there moves it.
    QAction *ActionPriorPhoto = action("ActionPriorPhoto", QStringLiteral("◀ 前の写真"));
    ActionPriorPhoto->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_F7)});
    ActionPriorPhoto->setShortcutContext(Qt::WindowShortcut);
    connect(ActionPriorPhoto, &QAction::triggered, this, [this] { stepPhoto(-1); });
    QAction *ActionNextPhoto = action("ActionNextPhoto", QStringLiteral("次の写真 ▶"));
    ActionNextPhoto->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(Qt::Key_F8)});
    ActionNextPhoto->setShortcutContext(Qt::WindowShortcut);
    connect(ActionNextPhoto, &QAction::triggered, this, [this] { stepPhoto(+1); });
    ActionSetDis = action("ActionSetDis", QStringLiteral("移動距離(&Z)"));
    ActionSetTime = action("ActionSetTime", QStringLiteral("時刻(&Y)"));
    ActionElapsedTime = action("ActionElapsedTime", QStringLiteral("経過時間(&X)"));
    m_axisGroup = new QActionGroup(this);
    for (QAction *a : {ActionSetDis, ActionSetTime, ActionElapsedTime}) {
        a->setCheckable(true);
        m_axisGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this] {
            // ActionSetDisExecute: the mode of whichever command is marked.
            setChartMode(ActionSetDis->isChecked() ? ChartXMode::Distance
                         : ActionSetTime->isChecked() ? ChartXMode::ClockTime
                                                      : ChartXMode::ElapsedTime);
        });
    }

    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    bar->addAction(ActionClose);
    QMenu *shell = bar->addMenu(QStringLiteral("既定で表示(&W)"));
    shell->addActions({ActionNavigate, Action1, Action2});
    bar->addAction(Action3);
    bar->addAction(ActionWirteCrickPosition);
    bar->addAction(ActionPhotoLatLonToMapCenter);
    QMenu *chartMenu = bar->addMenu(QStringLiteral("グラフ(&T)"));
    QMenu *axis = chartMenu->addMenu(QStringLiteral("Ｘ軸(&U)"));
    axis->addActions({ActionSetDis, ActionSetTime, ActionElapsedTime});
    QToolBar *photoBar = addToolBar(QStringLiteral("写真"));
    photoBar->setObjectName(QStringLiteral("PhotoToolBar"));
    photoBar->setMovable(false);
    photoBar->addActions({ActionPriorPhoto, ActionNextPhoto});

    auto *popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PhotoPopupMenu"));
    QAction *ActionR90 = action("ActionR90", QStringLiteral("右に90゜回転"));
    QAction *ActionL90 = action("ActionL90", QStringLiteral("左に90゜回転"));
    QAction *ActionR180 = action("ActionR180", QStringLiteral("180゜回転"));
    connect(ActionR90, &QAction::triggered, this, [this] { RotatePhoto(90); });
    connect(ActionL90, &QAction::triggered, this, [this] { RotatePhoto(270); });
    connect(ActionR180, &QAction::triggered, this, [this] { RotatePhoto(180); });
    popup->addActions({ActionR90, ActionL90, ActionR180});
    connect(PhotoImage32, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &p) { popup->popup(PhotoImage32->mapToGlobal(p)); });
}

// ---- Settings -----------------------------------------------------------------------------------------

void TPhotoMapForm::readSettings()
{
    IniFile ini;
    const QRect g = geometry();
    resize(ini.readInteger(Section, QStringLiteral("Width"), g.width()), ini.readInteger(Section, QStringLiteral("Height"), g.height()));
    // Without a stored place the window opens over the main window (showViewer), not at the screen's corner
    // where a window manager would put its title bar out of reach. The stored place is the rectangle inside
    // the frame, set back as it is (the main window's rule): a window manager puts it back exactly.
    m_placed = ini.hasKey(Section, QStringLiteral("Left")) && ini.hasKey(Section, QStringLiteral("Top"));
    if (m_placed)
        setGeometry(KeepReachable(QRect(ini.readInteger(Section, QStringLiteral("Left"), g.left()),
                                        ini.readInteger(Section, QStringLiteral("Top"), g.top()), width(), height()),
                                  AvailableScreenAreas()));
    // The panels get their sizes once the window has its own (applyPanelSizes): before that the splitters
    // would share the stored sizes out over a size they do not have yet, and each start would lose a bit.
    m_wantPhotoWidth = ini.readInteger(Section, QStringLiteral("PhotoPanel.Width"), width() * 2 / 5);
    m_wantExifHeight = ini.readInteger(Section, QStringLiteral("ExifMemoPanel.Height"), height() / 2);
    m_wantChartHeight = ini.readInteger(Section, QStringLiteral("PanelChartHeight"), height() / 4);
    const ChartXMode mode = ChartXModeFromIndex(ini.readInteger(Section, QStringLiteral("DBChartActiveIndex"), 0));
    (mode == ChartXMode::Distance ? ActionSetDis : mode == ChartXMode::ClockTime ? ActionSetTime : ActionElapsedTime)->setChecked(true);
    m_chart->setMode(mode);
}

void TPhotoMapForm::writeSettings()
{
    IniFile ini;
    ini.eraseSection(Section);
    const QRect g = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    ini.writeInteger(Section, QStringLiteral("Top"), g.top());
    ini.writeInteger(Section, QStringLiteral("Left"), g.left());
    ini.writeInteger(Section, QStringLiteral("Height"), g.height());
    ini.writeInteger(Section, QStringLiteral("Width"), g.width());
    // A window never shown keeps the sizes it read.
    ini.writeInteger(Section, QStringLiteral("PhotoPanel.Width"), m_panelsApplied ? m_split->sizes().value(0) : m_wantPhotoWidth);
    ini.writeInteger(Section, QStringLiteral("ExifMemoPanel.Height"), m_panelsApplied ? m_photoSplit->sizes().value(1) : m_wantExifHeight);
    ini.writeInteger(Section, QStringLiteral("PanelChartHeight"), m_panelsApplied ? m_mapSplit->sizes().value(1) : m_wantChartHeight);
    ini.writeInteger(Section, QStringLiteral("DBChartActiveIndex"), int(m_chart->mode()));
    ini.flushOrWarn();
}

void TPhotoMapForm::applyPanelSizes()
{
    if (m_panelsApplied || !isVisible())
        return;
    // The splitters share out the stored sizes over what they really have, once the window's layouts have
    // given it to them (after the window is shown): each gets the stored size for the panel that has one
    // and the rest for the other.
    if ((m_split->width() <= 0 || m_mapSplit->height() <= 0 || m_photoSplit->height() <= 0) && ++m_panelTries < 50) {
        QTimer::singleShot(20, this, [this] { applyPanelSizes(); });
        return;
    }
    m_panelsApplied = true;
    auto share = [](QSplitter *split, int stored, bool secondStored) {
        const int total = (split->orientation() == Qt::Horizontal ? split->width() : split->height()) - split->handleWidth();
        const int kept = std::clamp(stored, 0, std::max(total - 50, 0));
        split->setSizes(secondStored ? QList<int>{total - kept, kept} : QList<int>{kept, total - kept});
    };
    share(m_split, m_wantPhotoWidth, false);
    share(m_photoSplit, m_wantExifHeight, true);
    share(m_mapSplit, m_wantChartHeight, true);
}

void TPhotoMapForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_panelsApplied)
        QTimer::singleShot(0, this, [this] { applyPanelSizes(); });
}

// ---- Showing ------------------------------------------------------------------------------------------

bool TPhotoMapForm::showViewer()
{
    const int photos = m_host.photoCount();
    const int points = m_host.trackPointCount();
    if (photos == 0 && points == 0) {
        Prompt().ask(PromptKind::Warning, QStringLiteral("画像フォルダー、Gpxファイルを指定してください"), {PromptButton::OK});
        return false;
    }
    const int placed = m_db.scalar(QStringLiteral("SELECT Count(ID)\rFROM Exif\rWHERE ((Exif.GPSLatitude)  Is Not Null) AND\r"
                                                  "((Exif.GPSLongitude) Is Not Null)"))
                           .toInt();
    if (placed == 0 && points == 0) {
        Prompt().ask(PromptKind::Error, QStringLiteral("写真にGPS情報がなく、Gpxも指定されていないので、地図が表示できません。×××"),
                     {PromptButton::Close});
        return false;
    }
    if (!m_placed && parentWidget()) {
        PlaceOverParent(this);
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
    if (m_shutDown)
        return true;
    const QString page = m_host.ensureMapPage(false);
    if (page.isEmpty()) {
        m_pageFile.clear();
        m_pageLoaded = false;
        m_page->setUrl(QUrl(QStringLiteral("about:blank")));
    } else if (page != m_pageFile || QFileInfo(page).lastModified() != m_pageTime || !m_pageLoaded) {
        NavigateMap(page);
    }
    Timer1->start();
    ActionGpxToChart();
    ReturnFreedMemory();
    return true;
}

void TPhotoMapForm::NavigateMap(const QString &file)
{
    m_pageFile = file;
    m_pageTime = QFileInfo(file).lastModified();
    m_pageLoaded = false;
    m_pageChange = -1;
    InnerHTMLMemo->clear();
    // The page's text goes into the "Html" tab when that tab is looked at: a long track's page is tens
    // of megabytes, which a text box would otherwise hold (and lay out) all the time.
    HtmlMemo->clear();
    m_htmlMemoFile.clear();
    if (PageControl->currentWidget() == HtmlMemo)
        fillHtmlMemo();
    if (m_page)
        m_page->setUrl(QUrl::fromLocalFile(file));
}

void TPhotoMapForm::fillHtmlMemo()
{
    if (m_pageFile.isEmpty() || m_htmlMemoFile == m_pageFile)
        return;
    m_htmlMemoFile = m_pageFile;
    QFile f(m_pageFile);
    HtmlMemo->setPlainText(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
}

void TPhotoMapForm::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window; the page reading stops with it, and the page's process gives back
    // what the map held (a long track's page holds hundreds of megabytes): the next showing loads the
    // page file again.
    Timer1->stop();
    if (m_page && !m_shutDown) {
        m_pageLoaded = false;
        m_pageFile.clear();
        m_page->setUrl(QUrl(QStringLiteral("about:blank")));
    }
    event->accept();
}

void TPhotoMapForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- Following the main window ------------------------------------------------------------------------

void TPhotoMapForm::ActionExifDBGridCellClick()
{
    if (!isVisible())
        return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_photo = m_host.currentPhoto();
    // The map's steps go to the page first: its process moves the marker while this one decodes the
    // photo and asks ExifTool for its text.
    if (m_photo && m_photo->position) {
        // A photo chosen on the map keeps the pop-up the user opened there.
        if (!m_selectingFromPage)
            ClosePopUp();
        SetMarkerToMap(m_photo->position->first, m_photo->position->second);
    } else {
        DeleteMarkerToMap();
    }
    if (m_photo) {
        ActionPhotoImageLoad(*m_photo);
        ActionExifToTextFile(*m_photo);
    }
    ActionDBPosLine();
    QApplication::restoreOverrideCursor();
}

void TPhotoMapForm::ActionGpxPosMap()
{
    if (!isVisible() && !showViewer())
        return;
    if (m_host.photoCount() == 0) {
        m_photo.reset();
        PhotoImage32->clear();
        ExifMemo->clear();
        m_status[0]->clear();
    }
    putMarkerOnTrackPoint();
    ActionDBPosLine();
}

void TPhotoMapForm::putMarkerOnTrackPoint()
{
    if (const std::optional<ViewerTrackPoint> point = m_host.currentTrackPoint())
        SetMarkerToMap(point->lat, point->lon);
}

void TPhotoMapForm::ActionPhotoImageLoad(const ViewerPhoto &photo)
{
    const QString place = photo.gpsLatitude.isEmpty()
                              ? QString()
                              : m_host.placeName(photo.gpsLatitude, photo.gpsLongitude).value_or(PlaceNameUnavailableText);
    m_status[0]->setText(photo.sourceFile + QStringLiteral(":  ( ") + QStringLiteral("[ ") + photo.gpsLatitude + QStringLiteral(", ")
                         + photo.gpsLongitude + QStringLiteral(" ]) ") + QStringLiteral("標高: ") + photo.gpsAltitude + QStringLiteral("m")
                         + QStringLiteral("     ") + place);
    m_rotation = 0;
    if (!PhotoImage32->show(DisplayFileOfPhoto(photo.sourceFile, photo.fileName), m_rotation)) {
        PhotoImage32->clear();
        Prompt().inform(PromptKind::Error, PhotoNotOpenedMessage(photo.sourceFile));
    }
}

void TPhotoMapForm::ActionExifToTextFile(const ViewerPhoto &photo)
{
    // The same tag stays in view from photo to photo: the first visible line is kept.
    const int firstLine = ExifMemo->verticalScrollBar()->value();
    const ExifTextResult result = ::ActionExifToTextFile(*m_exifTool, photo.sourceFile);
    ExifMemo->setPlainText(result.error.isEmpty() ? result.text : result.error);
    ExifMemo->verticalScrollBar()->setValue(firstLine);
}

void TPhotoMapForm::RotatePhoto(int degrees)
{
    if (!m_photo)
        return;
    m_rotation = (m_rotation + degrees) % 360;
    PhotoImage32->show(DisplayFileOfPhoto(m_photo->sourceFile, m_photo->fileName), m_rotation);
}

void TPhotoMapForm::stepPhoto(int step)
{
    // The photo grid moves; the main window brings this window along as for a click there.
    if (m_host.selectAdjacentPhoto(step))
        Q_EMIT photoSelected();
}

const QImage &TPhotoMapForm::shownImage() const { return PhotoImage32->image(); }
QString TPhotoMapForm::exifText() const { return ExifMemo->toPlainText(); }
QString TPhotoMapForm::statusText(int panel) const { return m_status[panel]->text(); }

QString TPhotoMapForm::valueOf(const QString &row) const
{
    const int i = int(ValueRows.indexOf(row));
    return i < 0 ? QString() : MapValueListEditor->item(i, 1)->text();
}

// ---- The page -----------------------------------------------------------------------------------------

void TPhotoMapForm::runScript(const QString &script, std::function<void(const QString &)> then)
{
    if (script.isEmpty() || !m_pageLoaded || !m_page || m_shutDown)
        return;
    if (!then) {
        m_page->runJavaScript(script);
        return;
    }
    // The answer comes later, or never (the page goes first): it is taken only while this window lives.
    std::weak_ptr<char> alive = m_alive;
    m_page->runJavaScript(script, [alive, then = std::move(then)](const QVariant &value) {
        if (alive.expired())
            return;
        then(value.isValid() && !value.isNull() ? DecodeScriptResult(value.toString()) : QString());
    });
}

void TPhotoMapForm::SetMarkerToMap(const QString &lat, const QString &lon) { runScript(SetMarkerScript(lat, lon)); }
void TPhotoMapForm::DeleteMarkerToMap() { runScript(DeleteMarkerScript()); }
void TPhotoMapForm::ClosePopUp() { runScript(ClosePopupScript()); }
void TPhotoMapForm::SetMapCenter(const QString &lat, const QString &lon) { runScript(SetMapCenterScript(lat, lon)); }

void TPhotoMapForm::ActionWebBrowserClick()
{
    if (!m_pageLoaded || !isVisible() || m_shutDown)
        return;
    // One reading at a time; a reading that got no answer in 10 s is given up (its answer is dropped).
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_reading && now - m_readingSince < 10000)
        return;
    m_reading = true;
    m_readingSince = now;
    const int ticket = ++m_readingTicket;
    runScript(PageReadoutScript(m_pageChange), [this, ticket](const QString &answer) {
        if (ticket != m_readingTicket)
            return;
        m_reading = false;
        takePageReading(answer);
    });
}

void TPhotoMapForm::takePageReading(const QString &answer)
{
    const PageReadout readout = ParsePageReadout(answer);
    if (!readout.valid)
        return; // the page could not answer (it is loading, or it failed): the next round asks again
    ++m_readings;
    m_pageChange = readout.change;
    const QString &html = readout.html;
    if (!html.isEmpty() && html != InnerHTMLMemo->toPlainText()) {
        InnerHTMLMemo->setPlainText(html);
        const MapInfo info = ActionGetMapInfo();
        const QString clicked = ClickedPhotoFileName(html);
        showMapInfo(info, clicked);
        if (!clicked.isEmpty() && (!m_photo || clicked != m_photo->fileName)) {
            m_selectingFromPage = true;
            const bool found = m_host.selectPhotoByFileName(clicked);
            m_selectingFromPage = false;
            if (found) {
                // Moving the photo grid normally brings this window along already; load only what it did not.
                const std::optional<ViewerPhoto> now = m_host.currentPhoto();
                const bool followed = m_photo && now && m_photo->id == now->id;
                m_photo = now;
                if (m_photo && !followed) {
                    ActionPhotoImageLoad(*m_photo);
                    ActionExifToTextFile(*m_photo);
                    if (m_photo->position)
                        SetMarkerToMap(m_photo->position->first, m_photo->position->second);
                }
                Q_EMIT photoSelected();
            }
        }
        ActionDBPosLine();
    }
    Q_EMIT pageRead();
}

MapInfo TPhotoMapForm::ActionGetMapInfo()
{
    const QString html = InnerHTMLMemo->toPlainText();
    m_mapInfo = ParseMapInfo(html);
    showMapInfo(m_mapInfo, html.isEmpty() ? QString() : ClickedPhotoFileName(html));
    // The zoom row follows when the page answers.
    runScript(MapZoomScript, [this](const QString &zoom) { MapValueListEditor->item(5, 1)->setText(zoom); });
    return m_mapInfo;
}

void TPhotoMapForm::showMapInfo(const MapInfo &info, const QString &clickedFile)
{
    const QString values[] = {info.centerLat, info.centerLon, info.clickLat, info.clickLon, info.clickEle};
    for (int i = 0; i < 5; ++i)
        MapValueListEditor->item(i, 1)->setText(values[i]);
    MapValueListEditor->item(6, 1)->setText(info.layers);
    MapValueListEditor->item(7, 1)->setText(clickedFile);
}

void TPhotoMapForm::ActionWirteCrickPosition()
{
    const MapInfo info = ActionGetMapInfo();
    if (info.clickLat.isEmpty()) {
        Prompt().inform(PromptKind::Warning, NoMapClickMessage);
        return;
    }
    const std::optional<ViewerPhoto> photo = m_host.currentPhoto();
    if (!photo)
        return;
    const ClickWriteQuestion question = ClickWriteQuestionFor(info);
    if (Prompt().ask(PromptKind::Confirmation, question.text, {PromptButton::Yes, PromptButton::Abort}) != PromptButton::Yes)
        return;
    bool latOk = false, lonOk = false, eleOk = false;
    const double lat = plainNumber(info.clickLat).toDouble(&latOk);
    const double lon = plainNumber(info.clickLon).toDouble(&lonOk);
    const double ele = question.elevation.toDouble(&eleOk);
    if (!latOk || !lonOk || !eleOk) {
        Prompt().inform(PromptKind::Error, QStringLiteral("位置情報の書き込みに失敗しました"));
        return;
    }
    const PositionWriteResult written = WriteKartolin(m_db, photo->id, photo->dateTimeOriginal, ele, lon, lat,
                                                      KartolinSession::current().merge.keepBackup);
    if (written.outcome == PositionWrite::Failed)
        Prompt().inform(PromptKind::Error, written.error.isEmpty() ? QStringLiteral("位置情報の書き込みに失敗しました") : written.error);
}

// ---- The chart ----------------------------------------------------------------------------------------

void TPhotoMapForm::setChartMode(ChartXMode mode)
{
    m_chart->setMode(mode);
    ActionDBPosLine();
}

void TPhotoMapForm::ActionGpxToChart()
{
    m_chart->setProfile(ElevationProfile::load(m_db));
    ActionDBPosLine();
}

void TPhotoMapForm::ActionDBPosLine()
{
    const std::optional<ViewerTrackPoint> point = m_host.currentTrackPoint();
    m_chart->setCursorJst(point ? point->jst : QString());
}

void TPhotoMapForm::chartBackgroundClicked(double x)
{
    const std::optional<QString> jst = TrackPointAtChartX(m_db, m_chart->profile(), m_chart->mode(), x);
    if (!jst)
        return;
    m_host.selectTrackPointByJst(*jst);
    putMarkerOnTrackPoint();
    ActionDBPosLine();
}

void TPhotoMapForm::chartPointClicked(int index)
{
    const ElevationProfile &profile = m_chart->profile();
    if (index < 0 || index >= profile.points.size())
        return;
    const ProfilePoint &p = profile.points[index];
    SetMarkerToMap(CoordinateKeyText(p.lat), CoordinateKeyText(p.lon));
    m_host.selectTrackPointByLatLon(p.lat, p.lon);
    ActionDBPosLine();
}
