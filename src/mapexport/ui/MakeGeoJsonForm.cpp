/*
 * Builds the GeoJSON layers, a map HTML page and their KML versions from data given by a
 * data-source callback, shows them in tabbed memos and a web view, and saves them on request. The
 * constructor builds the widgets and menus, loads the settings, URLs and marker style into
 * m_style, restores the previous run's texts when its kept page matches, and starts fetching
 * symbols. The marker and line controls all write into m_style, which saveSettings stores when the
 * window is hidden or destroyed. ActionMakeGeoJson deletes the old work files, builds the layers
 * and page, writes them to run work files, navigates, and then converts the memo texts to KML.
 */
#include "mapexport/ui/MakeGeoJsonForm.h"

#include "base/KartolinFunc.h"
#include "base/gui/GuiColors.h"
#include "base/gui/ShellOpen.h"
#include "base/Session.h"
#include "db/KartolinDB.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "widgets/MasterForm0.h"
#include "geotag/GridModels.h"
#include "mapexport/FileToKmlFunc.h"
#include "mapexport/MapPage.h"
#include "mapexport/gui/MarkerIcons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTabWidget>
#include <QToolButton>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Kept page times are compared as text in this format, so they must match to the second and
// differences below a second are ignored.
const QString TimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
const QString NoGeoJsonMessage = QStringLiteral("GeoJsonファイルが作成されていません！！");
const QString NoHtmlMessage = QStringLiteral("地図のHtmlが作成されていません！！");

// The memos do not wrap and use a monospace font, so GeoJSON and HTML lines keep their layout as
// written.
QPlainTextEdit *NewMemo(const char *name, QWidget *parent)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    memo->setFont(font);
    return memo;
}

QSlider *NewBar(const char *name, int low, int high, QWidget *parent)
{
    auto *bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(low, high);
    return bar;
}

// The text of a memo as the files hold it: CR LF line ends.
QString MemoText(const QPlainTextEdit *memo) { return CrLfLines(memo->toPlainText()); }

} // namespace

// createControls must run first because every later step writes into its widgets. createMenus
// needs the layout that createControls sets on the dialog.
TMakeGeoJsonForm::TMakeGeoJsonForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MakeGeoJsonForm"));
    setWindowTitle(QStringLiteral("MakeGeoJson"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1200, 760);
    MasterFormKeys::install(this);
    createControls();
    createMenus();

    const IniFile ini;
    const GeoJsonSettings settings = GeoJsonSettings::load(ini);
    // The URLs must be loaded before fetchSymbols, which builds each request from them.
    m_urls = MapServiceUrls::load(ini);
    m_style = settings.style;
    m_saveFolder = settings.defaultFolder;
    // A stored geometry of 100 px or less on either side is ignored, and the 1200×760 default
    // stays.
    if (settings.geometry && settings.geometry->width() > 100 && settings.geometry->height() > 100)
        setGeometry(*settings.geometry);
    // applyStyle pushes m_style into the buttons, sliders and labels. It must follow the
    // assignment of m_style above.
    applyStyle();
    restorePreviousTexts(settings.pageTime);
    PageControl1->setCurrentIndex(0);
    fetchSymbols();
}

// Settings are saved here as well as in hideEvent, so a form destroyed without being hidden still
// keeps its choices.
TMakeGeoJsonForm::~TMakeGeoJsonForm() { saveSettings(); }

void TMakeGeoJsonForm::saveSettings() const
{
    GeoJsonSettings s;
    s.geometry = geometry();
    s.defaultFolder = m_saveFolder;
    s.style = m_style;
    // The page and layers go to the user work folder, where the next run finds them; the time tells it
    // that the kept page is the one of this run.
    const QDateTime kept = KeepMapTextsForNextRun();
    // When KeepMapTextsForNextRun gives an invalid time, the current time is stored instead.
    s.pageTime = kept.isValid() ? kept : QDateTime::currentDateTime();
    IniFile ini;
    s.save(ini);
    ini.flushOrWarn();
}

void TMakeGeoJsonForm::hideEvent(QHideEvent *event)
{
    // The base handler runs first; the settings are written afterwards.
    QDialog::hideEvent(event);
    // What the window shows is what the other commands read (the track's KML export takes its line
    // colour and width from the settings), so the choices are written whenever the window closes.
    saveSettings();
}

// Lays out a horizontal splitter. The left side holds three marker groups, the line box and the
// Make button; the right side is a tab widget with the map view and ten text tabs. A status bar
// with two panels sits below. Every widget has a parent, so Qt deletes them with the form.
void TMakeGeoJsonForm::createControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter, 1);

    // ---- Left panel ----
    auto *left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("LeftPanel"));
    auto *leftLayout = new QVBoxLayout(left);
    Memo1 = new QPlainTextEdit(left);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setPlainText(QStringLiteral("写真撮影位置のマーカー、Ｇｐｘのポイント、\nGpxの軌跡ラインの三つのGeoJsonファイル\n及び地図を表示します。"));
    Memo1->setMaximumHeight(70);
    leftLayout->addWidget(Memo1);

    // The lambda builds one marker group and writes the created button group, slider, preview and
    // size label back through its reference parameters. Button ids 0..7 are the marker indexes.
    // The layer number, 0 to 2, picks which fields of m_style the handlers change.
    auto markerGroup = [this](QWidget *parent, const QString &title, QButtonGroup *&buttons, QSlider *&bar,
                              QLabel *&preview, QLabel *&sizeLabel, const char *barName, int low, int high,
                              int layer) {
        auto *box = new QGroupBox(title, parent);
        auto *grid = new QGridLayout(box);
        buttons = new QButtonGroup(box);
        buttons->setExclusive(true);
        for (int i = 0; i < 8; ++i) {
            auto *b = new QToolButton(box);
            b->setObjectName(QStringLiteral("MarkerButton%1_%2").arg(layer).arg(i));
            b->setCheckable(true);
            b->setIconSize(QSize(22, 22));
            buttons->addButton(b, i);
            // The buttons form two rows of four: button 5 goes to row 1, column 1.
            grid->addWidget(b, i / 4, i % 4);
        }
        bar = NewBar(barName, low, high, box);
        preview = new QLabel(box);
        preview->setAlignment(Qt::AlignCenter);
        preview->setFixedSize(64, 64);
        sizeLabel = new QLabel(box);
        sizeLabel->setMinimumWidth(24);
        // The slider spans columns 0–2 of row 2 with the size number in column 3. The 64×64
        // preview spans all three rows in column 4.
        grid->addWidget(bar, 2, 0, 1, 3);
        grid->addWidget(sizeLabel, 2, 3);
        grid->addWidget(preview, 0, 4, 3, 1);
        connect(buttons, &QButtonGroup::idClicked, this, [this, layer](int id) { setMarker(layer, id); });
        connect(bar, &QSlider::valueChanged, this, [this, layer](int v) { setMarkerSize(layer, v); });
        return box;
    };
    // Photo markers are layer 0, with sizes 2..60.
    leftLayout->addWidget(markerGroup(left, QStringLiteral("撮影位置マーカー"), ExifMarkerImageButtonGroup,
                                      ExifMarkerTrackBar, ExifMarkerImage, ExifMarkerSizeLabel, "ExifMarkerTrackBar", 2, 60, 0));
    auto *gpxBox = new QGroupBox(QStringLiteral("Ｇｐｘ"), left);
    auto *gpxLayout = new QVBoxLayout(gpxBox);
    // Multi-point markers are layer 1, with sizes 1..20.
    gpxLayout->addWidget(markerGroup(gpxBox, QStringLiteral("マルチマーカー"), GpxMarkerButtonGroup, GpxPointMarkerTrackBar,
                                     GpxPointMarkerImage, GpxPMarkerSizeLabel, "GpxPointMarkerTrackBar", 1, 20, 1));
    // Named-point markers are layer 2, with sizes 1..60. Only this layer uses the named icon
    // files.
    gpxLayout->addWidget(markerGroup(gpxBox, QStringLiteral("特定場所マーカー"), GpxNameMarkerButtonGroup,
                                     GpxNamePointMarkerTrackBar, GpxNamePointMarkerImage, GpxNamePMarkerSizeLabel,
                                     "GpxNamePointMarkerTrackBar", 1, 60, 2));
    auto *lineBox = new QGroupBox(QStringLiteral("ライン"), gpxBox);
    auto *lineGrid = new QGridLayout(lineBox);
    ColorSelectButton = new QPushButton(QStringLiteral("色選択"), lineBox);
    ColorSelectButton->setObjectName(QStringLiteral("ColorSelectButton"));
    ColorCodeLabel = new QLabel(lineBox);
    ColorCodeLabel->setObjectName(QStringLiteral("ColorCodeLabel"));
    HtmlColorCodeLabel = new QLabel(lineBox);
    HtmlColorCodeLabel->setObjectName(QStringLiteral("HtmlColorCodeLabel"));
    auto *widthCaption = new QLabel(QStringLiteral("ラインの幅"), lineBox);
    // Line widths range from 2 to 40.
    GpxLineWidthTackBar = NewBar("GpxLineWidthTackBar", 2, 40, lineBox);
    LineWidthLabel = new QLabel(lineBox);
    LineWidthLabel->setObjectName(QStringLiteral("LineWidthLabel"));
    // This frame previews the line. setLineWidth sets its height and setLineColor its background.
    // The row minimum of 44 px leaves room for the widest line, 40 px.
    LinePanel = new QFrame(lineBox);
    LinePanel->setObjectName(QStringLiteral("LinePanel"));
    LinePanel->setAutoFillBackground(true);
    LinePanel->setFixedWidth(120);
    lineGrid->addWidget(ColorSelectButton, 0, 0);
    lineGrid->addWidget(ColorCodeLabel, 0, 1);
    lineGrid->addWidget(HtmlColorCodeLabel, 0, 2);
    lineGrid->addWidget(widthCaption, 1, 0);
    lineGrid->addWidget(GpxLineWidthTackBar, 1, 1);
    lineGrid->addWidget(LineWidthLabel, 1, 2);
    lineGrid->addWidget(LinePanel, 2, 0, 1, 3, Qt::AlignLeft | Qt::AlignVCenter);
    lineGrid->setRowMinimumHeight(2, 44);
    gpxLayout->addWidget(lineBox);
    leftLayout->addWidget(gpxBox);
    MakeButton = new QPushButton(QStringLiteral("作成"), left);
    MakeButton->setObjectName(QStringLiteral("MakeButton"));
    leftLayout->addWidget(MakeButton);
    leftLayout->addStretch(1);
    connect(ColorSelectButton, &QPushButton::clicked, this, &TMakeGeoJsonForm::actionLineColorSelect);
    connect(GpxLineWidthTackBar, &QSlider::valueChanged, this, &TMakeGeoJsonForm::setLineWidth);
    connect(MakeButton, &QPushButton::clicked, this, &TMakeGeoJsonForm::ActionMakeGeoJson);

    // ---- Right: page control ----
    PageControl1 = new QTabWidget(splitter);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    EdgeBrowser1 = new QWebEngineView(PageControl1);
    EdgeBrowser1->setObjectName(QStringLiteral("EdgeBrowser1"));
    // The page is a local file that shows remote tiles and symbols and asks the elevation service.
    EdgeBrowser1->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    EdgeBrowser1->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    // Status panel 1 reports each load result, and navigated(ok) passes it on to listeners.
    connect(EdgeBrowser1, &QWebEngineView::loadFinished, this, [this](bool ok) {
        StatusPanels[1]->setText(ok ? QStringLiteral(" Navigate成功") : QStringLiteral(" Navigate失敗"));
        Q_EMIT navigated(ok);
    });
    PageControl1->addTab(EdgeBrowser1, QStringLiteral("Map"));
    // The map view is tab 0, which the constructor selects. The HTML text is tab 1.
    HtmlMemo = NewMemo("HtmlMemo", PageControl1);
    PageControl1->addTab(HtmlMemo, QStringLiteral("Map.Html"));
    ExifToGeoJsonMemo = NewMemo("ExifToGeoJsonMemo", PageControl1);
    GpxPointToGeoJsonrMemo = NewMemo("GpxPointToGeoJsonrMemo", PageControl1);
    GpxLineToGeoJsonrMemo = NewMemo("GpxLineToGeoJsonrMemo", PageControl1);
    GpxNamePointToGeoJsonrMemo = NewMemo("GpxNamePointToGeoJsonrMemo", PageControl1);
    ExifPointKmlMemo = NewMemo("ExifPointKmlMemo", PageControl1);
    GpxPointKmlMemo = NewMemo("GpxPointKmlMemo", PageControl1);
    GpxLineKmlMemo = NewMemo("GpxLineKmlMemo", PageControl1);
    GpxNamePontKmlMemo = NewMemo("GpxNamePontKmlMemo", PageControl1);
    PageControl1->addTab(ExifToGeoJsonMemo, QStringLiteral("ExifPoint.geojson"));
    PageControl1->addTab(GpxPointToGeoJsonrMemo, QStringLiteral("GpxPoint.geojson"));
    PageControl1->addTab(GpxLineToGeoJsonrMemo, QStringLiteral("GpxLine.geojson"));
    PageControl1->addTab(GpxNamePointToGeoJsonrMemo, QStringLiteral("GpxNamePoint.geojson"));
    PageControl1->addTab(ExifPointKmlMemo, QStringLiteral("ExifPpoint.kml"));
    PageControl1->addTab(GpxPointKmlMemo, QStringLiteral("GpxPoint.kml"));
    PageControl1->addTab(GpxLineKmlMemo, QStringLiteral("GoxLine.kml"));
    PageControl1->addTab(GpxNamePontKmlMemo, QStringLiteral("GpxNamePoint.kml"));
    // Only the right pane grows when the window is resized. It starts at 860 px against 340 px for
    // the left pane.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({340, 860});

    // ---- Status bar with two panels and a progress bar ----
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanels[0] = new QLabel(StatusBar1);
    StatusPanels[0]->setFixedWidth(500);
    StatusPanels[1] = new QLabel(StatusBar1);
    StatusPanels[1]->setMinimumWidth(50);
    // The progress bar is a child of the 500 px status panel, placed at x 50 with width 440 so it
    // stays inside that panel. It stays hidden until a build runs.
    ProgressBar1 = new QProgressBar(StatusPanels[0]);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(50, 2, 500 - 60, 14);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    StatusBar1->addWidget(StatusPanels[0]);
    StatusBar1->addWidget(StatusPanels[1], 1);
    outer->addWidget(StatusBar1);
}

void TMakeGeoJsonForm::createMenus()
{
    auto *bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MainMenuBar1"));
    // layout() is the vertical layout from createControls, so this call works only after
    // createControls.
    layout()->setMenuBar(bar);
    auto newAction = [this](const char *name, const QString &caption) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    ActionClose = newAction("ActionClose", QStringLiteral("閉じる(&Z)"));
    ActionSaveMapHtml = newAction("ActionSaveMapHtml", QStringLiteral("地図の保存(Html)(&H)"));
    ActionSaveExifPointGeoJson = newAction("ActionSaveExifPointGeoJson", QStringLiteral("撮影位置マーカーGeoJson(&G)"));
    ActionGpxPointGeoJson = newAction("ActionGpxPointGeoJson", QStringLiteral("GpxポイントGeoJson(&P)"));
    ActionSaveGpxLineGeoJson = newAction("ActionSaveGpxLineGeoJson", QStringLiteral("GpxラインGeoJson(&X)"));
    ActionNavigate = newAction("ActionNavigate", QStringLiteral("外部ブラウザー表示(&Y)"));
    ActionGeoJsonToMap = newAction("ActionGeoJsonToMap", QStringLiteral("修正をMapに反映(&M)"));
    ActionEdgeBrowserNewNavigate = newAction("ActionEdgeBrowserNewNavigate", QStringLiteral("Newナビケート(&N)"));

    bar->addAction(ActionClose);
    QMenu *exportMenu = bar->addMenu(QStringLiteral("エクスポート(&W)"));
    exportMenu->setObjectName(QStringLiteral("ExportMenu"));
    exportMenu->addActions({ActionSaveMapHtml, ActionSaveExifPointGeoJson, ActionGpxPointGeoJson, ActionSaveGpxLineGeoJson});
    QMenu *toolMenu = bar->addMenu(QStringLiteral("ツール(&U)"));
    toolMenu->setObjectName(QStringLiteral("ToolMenu"));
    toolMenu->addActions({ActionNavigate, ActionGeoJsonToMap});
    bar->addAction(ActionEdgeBrowserNewNavigate);

    connect(ActionClose, &QAction::triggered, this, &QDialog::close);
    // Besides the menu caption and extension, the map save passes SelfContainedMapPage, which
    // reworks the memo text before it is written.
    connect(ActionSaveMapHtml, &QAction::triggered, this, [this] {
        // The saved page carries its map library, so it works wherever it is moved or sent.
        saveText(HtmlMemo, QStringLiteral("地図Htmlのセーブ"), QStringLiteral("html"), NoHtmlMessage, SelfContainedMapPage);
    });
    // The GeoJSON saves write the memo text as it stands, with CR LF line ends.
    connect(ActionSaveExifPointGeoJson, &QAction::triggered, this, [this] {
        saveText(ExifToGeoJsonMemo, QStringLiteral("撮影位置マーカーGeoJsonのセーブ"), QStringLiteral("geojson"), NoGeoJsonMessage);
    });
    connect(ActionGpxPointGeoJson, &QAction::triggered, this, [this] {
        saveText(GpxPointToGeoJsonrMemo, QStringLiteral("GpxポイントマーカーGeoJsonのセーブ"), QStringLiteral("geojson"), NoGeoJsonMessage);
    });
    connect(ActionSaveGpxLineGeoJson, &QAction::triggered, this, [this] {
        saveText(GpxLineToGeoJsonrMemo, QStringLiteral("GpxラインGeoJsonのセーブ"), QStringLiteral("geojson"), NoGeoJsonMessage);
    });
    connect(ActionNavigate, &QAction::triggered, this, &TMakeGeoJsonForm::actionNavigate);
    connect(ActionGeoJsonToMap, &QAction::triggered, this, &TMakeGeoJsonForm::actionGeoJsonToMap);
    connect(ActionEdgeBrowserNewNavigate, &QAction::triggered, this, &TMakeGeoJsonForm::actionEdgeBrowserNewNavigate);
}

// ---- Markers and line ----------------------------------------------------------------------------------

void TMakeGeoJsonForm::applyStyle()
{
    // The loop below reads from a copy because setValue may clamp and its handlers write into
    // m_style. The calls to setMarkerSize then apply the loaded sizes from the copy.
    const MarkerStyle s = m_style;
    refreshMarkerIcons();
    setMarker(0, s.exifIconIndex);
    setMarker(1, s.gpxIconIndex);
    setMarker(2, s.gpxNamePIconIndex);
    // setValue does not signal an unchanged value, so the sizes are applied directly as well.
    ExifMarkerTrackBar->setValue(s.exifIconSize);
    GpxPointMarkerTrackBar->setValue(s.gpxPIconSize);
    GpxNamePointMarkerTrackBar->setValue(s.gpxNamePIconSize);
    GpxLineWidthTackBar->setValue(s.lineSize);
    setMarkerSize(0, s.exifIconSize);
    setMarkerSize(1, s.gpxPIconSize);
    setMarkerSize(2, s.gpxNamePIconSize);
    setLineWidth(s.lineSize);
    setLineColor(s.lineColor);
}

void TMakeGeoJsonForm::refreshMarkerIcons()
{
    const std::pair<QButtonGroup *, bool> groups[3] = {
        {ExifMarkerImageButtonGroup, false}, {GpxMarkerButtonGroup, false}, {GpxNameMarkerButtonGroup, true}};
    for (const auto &[group, named] : groups)
        for (int i = 0; i < 8; ++i) {
            const QString file = MarkerIconFile(i, named);
            QAbstractButton *b = group->button(i);
            b->setIcon(QPixmap::fromImage(MarkerIconImage(file, 22)));
            b->setToolTip(file);
        }
    setMarkerSize(0, m_style.exifIconSize);
    setMarkerSize(1, m_style.gpxPIconSize);
    setMarkerSize(2, m_style.gpxNamePIconSize);
}

void TMakeGeoJsonForm::fetchSymbols()
{
    // The symbols not kept yet are asked for once in the background; each one that arrives replaces its
    // drawn stand-in. Nothing waits for them.
    for (const bool named : {false, true})
        for (int i = 0; i < 8; ++i) {
            const QString file = MarkerIconFile(i, named);
            // A symbol already kept from an earlier run is not fetched again.
            if (QFileInfo::exists(SymbolCacheFile(file)))
                continue;
            // The network manager is created once, on the first missing symbol, and belongs to the
            // form. When all symbols are kept, none is created.
            if (!m_network)
                m_network = new QNetworkAccessManager(this);
            QNetworkRequest request{QUrl(m_urls.iconUrl(file))};
            request.setTransferTimeout(15000);
            QNetworkReply *reply = m_network->get(request);
            connect(reply, &QNetworkReply::finished, this, [this, reply, file] {
                // deleteLater only defers deletion to the event loop, so reply stays readable for
                // the rest of this handler.
                reply->deleteLater();
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // The icons are refreshed only after a transfer with no error, HTTP status 200 and
                // bytes that decode as an image.
                if (reply->error() == QNetworkReply::NoError && status == 200 && StoreSymbol(file, reply->readAll()))
                    refreshMarkerIcons();
            });
        }
}

void TMakeGeoJsonForm::setMarker(int layer, int index)
{
    // Indexes are clamped to the eight buttons, so a stored 9 becomes 7.
    index = std::clamp(index, 0, 7);
    QButtonGroup *groups[3] = {ExifMarkerImageButtonGroup, GpxMarkerButtonGroup, GpxNameMarkerButtonGroup};
    int *indexes[3] = {&m_style.exifIconIndex, &m_style.gpxIconIndex, &m_style.gpxNamePIconIndex};
    *indexes[layer] = index;
    // In the exclusive group, checking this button unchecks the previous one.
    if (QAbstractButton *b = groups[layer]->button(index))
        b->setChecked(true);
    // The preview is redrawn with the layer's current size so it shows the new icon.
    setMarkerSize(layer, layer == 0 ? m_style.exifIconSize : layer == 1 ? m_style.gpxPIconSize : m_style.gpxNamePIconSize);
}

// Stores the size and redraws the preview with MarkerIconImage at that size, fitted within a
// size×size square. The label shows the number. Layer 2 passes true so its named icon file is
// used.
void TMakeGeoJsonForm::setMarkerSize(int layer, int size)
{
    QLabel *previews[3] = {ExifMarkerImage, GpxPointMarkerImage, GpxNamePointMarkerImage};
    QLabel *labels[3] = {ExifMarkerSizeLabel, GpxPMarkerSizeLabel, GpxNamePMarkerSizeLabel};
    int *sizes[3] = {&m_style.exifIconSize, &m_style.gpxPIconSize, &m_style.gpxNamePIconSize};
    const int indexes[3] = {m_style.exifIconIndex, m_style.gpxIconIndex, m_style.gpxNamePIconIndex};
    *sizes[layer] = size;
    previews[layer]->setPixmap(QPixmap::fromImage(MarkerIconImage(MarkerIconFile(indexes[layer], layer == 2), size)));
    labels[layer]->setText(QString::number(size));
}

void TMakeGeoJsonForm::setLineWidth(int width)
{
    m_style.lineSize = width;
    LineWidthLabel->setText(QString::number(width));
    // The sample bar is exactly as tall as the line width: width 12 gives a 120×12 bar.
    LinePanel->setFixedHeight(width);
}

void TMakeGeoJsonForm::setLineColor(int winColor)
{
    // Only the low 24 bits are kept, so 0x01FF8000 is stored as 0xFF8000.
    m_style.lineColor = winColor & 0xFFFFFF;
    ColorCodeLabel->setText(ColorCodeText(m_style.lineColor));
    HtmlColorCodeLabel->setText(ColorToHtml(m_style.lineColor));
    QPalette palette = LinePanel->palette();
    palette.setColor(QPalette::Window, ToQColor(ColorFromWinInt(m_style.lineColor)));
    LinePanel->setPalette(palette);
}

void TMakeGeoJsonForm::actionLineColorSelect()
{
    const QColor current = ToQColor(ColorFromWinInt(m_style.lineColor));
    std::optional<QColor> chosen;
    // A m_chooseColor callback, when set, takes the place of the colour dialog.
    if (m_chooseColor) {
        chosen = m_chooseColor(current);
    } else {
        const QColor c = QColorDialog::getColor(current, this);
        // A cancelled dialog returns an invalid colour, which leaves the line colour unchanged.
        if (c.isValid())
            chosen = c;
    }
    if (chosen && chosen->isValid())
        setLineColor(ColorToWinInt(ToRgbColor(*chosen)));
}

// ---- Texts of the previous run --------------------------------------------------------------------------

void TMakeGeoJsonForm::restorePreviousTexts(const QDateTime &storedPageTime)
{
    // When the kept page does not exist, the current time stands in for its time.
    const QFileInfo kept(KeptMapFile(MapPageWorkFile));
    const QDateTime keptTime = kept.exists() ? kept.lastModified() : QDateTime::currentDateTime();
    // The previous texts are restored only when the kept page's modification time matches the time
    // stored with the settings.
    if (!storedPageTime.isValid() || keptTime.toString(TimeFormat) != storedPageTime.toString(TimeFormat))
        return;
    // A page this run has made already (the viewer's) is newer than anything kept.
    const QFileInfo page(RunWorkFile(MapPageWorkFile));
    // Nothing is restored when this run already has a page or when RestoreKeptMapTexts fails.
    if (page.exists() || !RestoreKeptMapTexts())
        return;
    const std::pair<QPlainTextEdit *, QString> layers[3] = {{ExifToGeoJsonMemo, ExifGeoJsonWorkFile},
                                                            {GpxPointToGeoJsonrMemo, GpxPointGeoJsonWorkFile},
                                                            {GpxLineToGeoJsonrMemo, GpxLineGeoJsonWorkFile}};
    for (const auto &[memo, file] : layers) {
        const QString path = RunWorkFile(file);
        // A layer file that is absent after the restore clears its memo. A file that exists but
        // cannot be read leaves its memo as it was.
        if (!QFileInfo::exists(path)) {
            memo->clear();
        } else if (const auto text = ReadBomTextFile(path)) {
            memo->setPlainText(*text);
        }
    }
    if (const auto text = ReadBomTextFile(page.filePath()))
        HtmlMemo->setPlainText(*text);
}

void TMakeGeoJsonForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Navigation happens only when the HTML memo has text, that is when a page was restored or
    // built.
    if (!HtmlMemo->toPlainText().isEmpty())
        navigateTo(RunWorkFile(MapPageWorkFile));
}

// ---- Build everything ----------------------------------------------------------------------------------

void TMakeGeoJsonForm::setLayerText(QPlainTextEdit *memo, const QString &text, const QString &workFile)
{
    // The memo is always replaced. An empty layer writes no file, because ActionMakeGeoJson has
    // already deleted the old ones.
    memo->setPlainText(text);
    if (!text.isEmpty()) {
        QString error;
        if (!WriteBomTextFile(RunWorkFile(workFile), text, &error))
            Prompt().inform(PromptKind::Error, QStringLiteral("%1 に書き込めません（%2）").arg(RunWorkFile(workFile), error));
    }
}

void TMakeGeoJsonForm::ActionMakeGeoJson()
{
    // The old work files are deleted first, so layers missing from this build cannot linger from
    // the previous one.
    DeleteMapWorkFiles();
    // Without a data source, the empty MapData fails the first check below.
    const MapData data = m_dataSource ? m_dataSource() : MapData{};
    // The first check needs either photo rows or a track. The second needs either a photo with its
    // own GPS position or a track.
    if (data.photoRows == 0 && data.track.isEmpty()) {
        Prompt().ask(PromptKind::Error, NoMapDataMessage, {PromptButton::Cancel});
        return;
    }
    if (data.photosWithOwnGps == 0 && data.track.isEmpty()) {
        Prompt().ask(PromptKind::Error, NoMapPositionsMessage, {PromptButton::Close});
        return;
    }
    QString error;
    const std::optional<MapTemplates> templates = MapTemplates::load(HtmlFolder(), &error);
    if (!templates) {
        Prompt().inform(PromptKind::Error, error);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The bar's range is photo rows plus track points: 10 rows and 250 points give 0..260. max(1,
    // …) keeps the range from being 0..0.
    ProgressBar1->setRange(0, std::max<int>(1, data.photoRows + int(data.track.size())));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    // BuildMap runs synchronously, so the bar goes straight from 0 to full.
    const MapBuild build = BuildMap(data, m_style, m_urls, *templates, LeafletFolderUrl());
    setLayerText(ExifToGeoJsonMemo, build.layers.exif, ExifGeoJsonWorkFile);
    setLayerText(GpxPointToGeoJsonrMemo, build.layers.gpxP, GpxPointGeoJsonWorkFile);
    setLayerText(GpxLineToGeoJsonrMemo, build.layers.gpxL, GpxLineGeoJsonWorkFile);
    setLayerText(GpxNamePointToGeoJsonrMemo, build.layers.gpxNP, GpxNamePointGeoJsonWorkFile);
    ProgressBar1->setValue(ProgressBar1->maximum());
    if (build.page.blank()) {
        // A blank page clears the view and leaves the HTML memo as it was.
        m_blankRequested = true;
        EdgeBrowser1->setUrl(QUrl(QStringLiteral("about:blank")));
    } else {
        HtmlMemo->setPlainText(build.page.text);
        const QString file = RunWorkFile(MapPageWorkFile);
        if (WriteBomTextFile(file, build.page.text, &error))
            navigateTo(file);
        else
            Prompt().inform(PromptKind::Error, QStringLiteral("%1 に書き込めません（%2）").arg(file, error));
    }
    ProgressBar1->hide();
    QApplication::restoreOverrideCursor();
    // KML is made from the memo texts rather than from build, so it matches what the memos show.
    convertToKml();
}

// Reads the four GeoJSON memos with CR LF line ends, so manual edits are converted too. All
// conversion errors appear in one warning, one per line. Each KML memo still receives whatever
// text the conversion returned for it.
void TMakeGeoJsonForm::convertToKml()
{
    for (QPlainTextEdit *memo : {ExifPointKmlMemo, GpxPointKmlMemo, GpxLineKmlMemo, GpxNamePontKmlMemo})
        memo->clear();
    const MapLayers layers{MemoText(ExifToGeoJsonMemo), MemoText(GpxPointToGeoJsonrMemo), MemoText(GpxLineToGeoJsonrMemo),
                           MemoText(GpxNamePointToGeoJsonrMemo)};
    const MapKml kml = ConvertLayersToKml(layers, m_style, m_urls);
    ExifPointKmlMemo->setPlainText(kml.exif);
    GpxPointKmlMemo->setPlainText(kml.gpxP);
    GpxLineKmlMemo->setPlainText(kml.gpxL);
    GpxNamePontKmlMemo->setPlainText(kml.gpxNP);
    if (!kml.errors.isEmpty())
        Prompt().inform(PromptKind::Warning,
                        QStringLiteral("GeoJsonをKMLに変換できませんでした。\r\n") + kml.errors.join(QStringLiteral("\r\n")));
}

void TMakeGeoJsonForm::navigateTo(const QString &file)
{
    // m_blankRequested is false after each file load and true after each about:blank request in
    // this form.
    m_blankRequested = false;
    EdgeBrowser1->setUrl(QUrl::fromLocalFile(file));
}

// Blanks the view, clears the HTML and the four GeoJSON memos, and deletes the files in the
// program temp folder. The KML memos keep their text.
void TMakeGeoJsonForm::ActionAllGeoJsonClear()
{
    m_blankRequested = true;
    EdgeBrowser1->setUrl(QUrl(QStringLiteral("about:blank")));
    for (QPlainTextEdit *memo : {HtmlMemo, ExifToGeoJsonMemo, GpxPointToGeoJsonrMemo, GpxLineToGeoJsonrMemo, GpxNamePointToGeoJsonrMemo})
        memo->clear();
    DeleteFolderFiles(ProgramTempFolder());
}

// ---- Menu commands -------------------------------------------------------------------------------------

void TMakeGeoJsonForm::saveText(QPlainTextEdit *memo, const QString &title, const QString &extension,
                                const QString &emptyMessage, const std::function<QString(const QString &)> &finish)
{
    // An empty memo gives a warning and no dialog.
    if (memo->toPlainText().isEmpty()) {
        Prompt().ask(PromptKind::Warning, emptyMessage, {PromptButton::OK});
        return;
    }
    const QString filter = QStringLiteral("*.%1 (*.%1);;* (*)").arg(extension);
    // A m_chooseSaveFile callback, when set, takes the place of the file dialog. Both start in the
    // last folder saved to.
    QString file = m_chooseSaveFile ? m_chooseSaveFile(title, m_saveFolder, filter)
                                    : QFileDialog::getSaveFileName(this, title, m_saveFolder, filter);
    if (file.isEmpty())
        return;
    // The extension is added only when the name has none: "map" becomes "map.html", while
    // "map.txt" stays as it is.
    if (QFileInfo(file).suffix().isEmpty())
        file += QLatin1Char('.') + extension;
    QString error;
    if (!WriteBomTextFile(file, finish ? finish(MemoText(memo)) : MemoText(memo), &error)) {
        Prompt().inform(PromptKind::Error, QStringLiteral("%1 に書き込めません（%2）").arg(file, error));
        return;
    }
    // The folder is remembered only after a successful write.
    m_saveFolder = QFileInfo(file).absolutePath();
}

void TMakeGeoJsonForm::actionNavigate()
{
    // The current run's page opens with the system's default handler for the file.
    ShellOpen(RunWorkFile(MapPageWorkFile));
}

void TMakeGeoJsonForm::actionGeoJsonToMap()
{
    // The page is rewritten from the memo's current text, so edits made in the Map.Html tab show
    // after reloading.
    const QString file = RunWorkFile(MapPageWorkFile);
    QString error;
    if (!WriteBomTextFile(file, MemoText(HtmlMemo), &error)) {
        Prompt().inform(PromptKind::Error, QStringLiteral("%1 に書き込めません（%2）").arg(file, error));
        return;
    }
    navigateTo(file);
}

void TMakeGeoJsonForm::actionEdgeBrowserNewNavigate()
{
    const QString file = RunWorkFile(NewNavigateWorkFile);
    // This writes to a separate work file. On failure the view is blanked and no message is shown.
    if (!WriteBomTextFile(file, MemoText(HtmlMemo))) {
        m_blankRequested = true;
        EdgeBrowser1->setUrl(QUrl(QStringLiteral("about:blank")));
        return;
    }
    navigateTo(file);
}

void ShowMakeGeoJsonForm(QWidget *mainWindow, GridModels *models, QTableView *photoGrid)
{
    TKartolinDB *db = TKartolinDB::instance();
    // The form needs both the grid models and an open database, otherwise a warning is shown.
    if (!models || !db || !db->isOpen()) {
        Prompt().ask(PromptKind::Warning, QStringLiteral("画像フォルダー、Gpxファイルを指定してください"), {PromptButton::OK});
        return;
    }
    // A form that is already a direct child of the main window is reused; only the first call
    // creates one, as a separate window.
    auto *form = mainWindow->findChild<TMakeGeoJsonForm *>(QString(), Qt::FindDirectChildrenOnly);
    if (!form) {
        form = new TMakeGeoJsonForm(mainWindow);
        form->setWindowFlag(Qt::Window);
    }
    // QPointer becomes null if the grid is deleted, and the data source then passes row -1.
    QPointer<QTableView> grid(photoGrid);
    // A new data source is set on each call. It checks the database again each time it runs and
    // gives empty MapData when the database is closed.
    form->setDataSource([models, grid] {
        TKartolinDB *database = TKartolinDB::instance();
        if (!database || !database->isOpen())
            return MapData{};
        const int row = grid ? grid->currentIndex().row() : -1;
        return LoadMapData(*database, *models->exifInq(), row, KartolinSession::current().gpxFileName);
    });
    // exec shows the form modally, and this call returns only after the form closes.
    form->exec();
}
