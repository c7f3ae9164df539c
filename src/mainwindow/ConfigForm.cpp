/*
 * Builds the settings window in code, fills its controls from the stored ConfigSettings, and emits
 * signals as soon as a display control changes. The three colours are kept in m_colors and
 * converted to and from the stored integer form. chooseColor edits one colour, and applyColors
 * recolours the sample labels and emits all three colours. closeEvent gathers the controls through
 * settings() and writes them to the ini file, so every close saves.
 */
#include "mainwindow/ConfigForm.h"

#include "base/KartolinFunc.h"
#include "base/gui/GuiColors.h"
#include "widgets/DialogPlacement.h"
#include "widgets/MasterForm0.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// QSpinBox clamps setValue to the range: a stored 3 for Exif latitude and longitude (range 4 to
// 12) shows as 4 and is saved as 4 on close.
QSpinBox *digitsEdit(const char *name, int minimum, int maximum, QWidget *parent)
{
    auto *edit = new QSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setRange(minimum, maximum);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

QGroupBox *digitsBox(const QString &title, QSpinBox *latLon, QSpinBox *ele, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *grid = new QGridLayout(box);
    grid->addWidget(new QLabel(QStringLiteral("緯度、経度"), box), 0, 0);
    grid->addWidget(latLon, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("標高"), box), 1, 0);
    grid->addWidget(ele, 1, 1);
    return box;
}

// Each button's id is its index in `items`, so checkedId matches the stored number. For example
// "実数" is id 1 and gets the object name "LatLangFormRadioGroupItem1".
QGroupBox *radioGroup(const char *name, const QString &title, const QStringList &items, QButtonGroup *group,
                      QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], box);
        button->setObjectName(QStringLiteral("%1Item%2").arg(QLatin1String(name)).arg(i));
        group->addButton(button, i);
        layout->addWidget(button);
    }
    return box;
}

} // namespace

// Qt::Window makes the form a top-level window of its own while `owner` still owns and deletes it.
TConfigForm::TConfigForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("ConfigForm"));
    setWindowTitle(QStringLiteral("設定"));
    MasterFormKeys::install(this);
    KeepOverParent(this);

    auto *layout = new QVBoxLayout(this);
    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    QAction *closeAction = toolBar->addAction(QStringLiteral("閉じる(&Z)"));
    closeAction->setObjectName(QStringLiteral("CloseAction"));
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    layout->addWidget(toolBar);

    auto *pages = new QTabWidget(this);
    auto *page = new QWidget(pages);
    page->setObjectName(QStringLiteral("MainPage"));
    pages->addTab(page, QStringLiteral("メーンページ"));
    layout->addWidget(pages);
    auto *grid = new QGridLayout(page);

    auto *pagesBox = new QGroupBox(QStringLiteral("表示ページ"), page);
    auto *pagesLayout = new QVBoxLayout(pagesBox);
    ShowInquiryPageCheckBox = new QCheckBox(QStringLiteral("解析結果テーブルページ"), pagesBox);
    ShowInquiryPageCheckBox->setObjectName(QStringLiteral("ShowInquiryPageCheckBox"));
    pagesLayout->addWidget(ShowInquiryPageCheckBox);
    grid->addWidget(pagesBox, 0, 0);

    auto *digits = new QGroupBox(QStringLiteral("表示小数点以下桁数"), page);
    auto *digitsLayout = new QHBoxLayout(digits);
    ExifLatLonEdit = digitsEdit("ExifLatLonEdit", 4, 12, digits);
    ExifEleEdit = digitsEdit("ExifEleEdit", 0, 2, digits);
    GpxLatLonEdit = digitsEdit("GpxLatLonEdit", 4, 12, digits);
    GpxEleEdit = digitsEdit("GpxEleEdit", 0, 10, digits);
    digitsLayout->addWidget(digitsBox(QStringLiteral("Exif"), ExifLatLonEdit, ExifEleEdit, digits));
    digitsLayout->addWidget(digitsBox(QStringLiteral("Gpx"), GpxLatLonEdit, GpxEleEdit, digits));
    grid->addWidget(digits, 1, 0);

    // QButtonGroup is exclusive by default, so exactly one format is checked once setControls has
    // run.
    LatLangFormRadioGroup = new QButtonGroup(this);
    grid->addWidget(radioGroup("LatLangFormRadioGroup", QStringLiteral("緯度、経度表示形式"),
                               {QStringLiteral("度分秒"), QStringLiteral("実数")}, LatLangFormRadioGroup, page),
                    2, 0);

    auto *colours = new QGroupBox(QStringLiteral("解析結果フォント色分け"), page);
    auto *coloursLayout = new QGridLayout(colours);
    const QStringList captions{QStringLiteral("線形補間で更新"), QStringLiteral("直近データで更新"),
                               QStringLiteral("更新されない")};
    // Row i belongs to m_colors[i] and fontColor(i+1). The lambda captures i by value, so each
    // button opens its own colour.
    for (int i = 0; i < 3; ++i) {
        ColorButtons[i] = new QPushButton(captions[i], colours);
        ColorButtons[i]->setObjectName(QStringLiteral("ColorButton%1").arg(i + 1));
        ColorLabels[i] = new QLabel(colours);
        ColorLabels[i]->setObjectName(QStringLiteral("LabelCl%1").arg(i + 1));
        coloursLayout->addWidget(ColorButtons[i], i, 0);
        coloursLayout->addWidget(ColorLabels[i], i, 1);
        connect(ColorButtons[i], &QPushButton::clicked, this, [this, i] { chooseColor(i); });
    }
    // Spans rows 0 and 1 of the second column, beside the page and digit boxes.
    grid->addWidget(colours, 0, 1, 2, 1);

    ReGeocodingServiceRadioGroup = new QButtonGroup(this);
    grid->addWidget(radioGroup("ReGeocodingServiceRadioGroup", QStringLiteral("逆ジオコーデングサービスの選択"),
                               {QStringLiteral("国土地理院"), QStringLiteral("農業・食品産業技術総合研究機構"),
                                QStringLiteral("Yahoo")},
                               ReGeocodingServiceRadioGroup, page),
                    2, 1);

    AutoGpxReadCheckBox = new QCheckBox(QStringLiteral("写真と同じフォルダにGpxがある場合は自動読込みする"), page);
    AutoGpxReadCheckBox->setObjectName(QStringLiteral("AutoGpxReadCheckBox"));
    AutoOpenPreviousDataCheckBox = new QCheckBox(QStringLiteral("起動時に前回終了時のデータを開く"), page);
    AutoOpenPreviousDataCheckBox->setObjectName(QStringLiteral("AutoOpenPreviousDataCheckBox"));
    grid->addWidget(AutoGpxReadCheckBox, 3, 0, 1, 2);
    grid->addWidget(AutoOpenPreviousDataCheckBox, 4, 0, 1, 2);

    // Filled before the signals are connected, so loading the stored values emits no change
    // signals.
    setControls(ConfigSettings::load(IniFile()));

    // Changes apply at once. The service choice and the reopen option are read when they are needed.
    connect(ShowInquiryPageCheckBox, &QCheckBox::toggled, this, &TConfigForm::inquiryPageVisibleChanged);
    // valueChanged fires on every step or typed digit, so the grids refresh on each change.
    for (QSpinBox *edit : {ExifLatLonEdit, ExifEleEdit, GpxLatLonEdit, GpxEleEdit})
        connect(edit, &QSpinBox::valueChanged, this, &TConfigForm::applyDisplay);
    // idToggled fires for the button turned off and again for the one turned on, so applyDisplay
    // runs twice per switch.
    connect(LatLangFormRadioGroup, &QButtonGroup::idToggled, this, &TConfigForm::applyDisplay);
    connect(AutoGpxReadCheckBox, &QCheckBox::toggled, this, &TConfigForm::autoGpxReadChanged);
}

void TConfigForm::setControls(const ConfigSettings &s)
{
    ShowInquiryPageCheckBox->setChecked(s.showInquiryPage);
    ExifLatLonEdit->setValue(s.exifLatLonDigits);
    ExifEleEdit->setValue(s.exifEleDigits);
    GpxLatLonEdit->setValue(s.gpxLatLonDigits);
    GpxEleEdit->setValue(s.gpxEleDigits);
    // Expects latLonForm to be 0 or 1, the ids radioGroup assigned.
    LatLangFormRadioGroup->button(s.latLonForm)->setChecked(true);
    // Only m_colors is set here; the labels change colour when applyColors runs.
    m_colors = {ToQColor(ColorFromWinInt(s.fontColor1)), ToQColor(ColorFromWinInt(s.fontColor2)),
                ToQColor(ColorFromWinInt(s.fontColor3))};
    // Expects geocodingService to be 0, 1 or 2, in the order of the three service buttons.
    ReGeocodingServiceRadioGroup->button(s.geocodingService)->setChecked(true);
    AutoGpxReadCheckBox->setChecked(s.autoGpxRead);
    AutoOpenPreviousDataCheckBox->setChecked(s.autoOpenPreviousData);
}

void TConfigForm::applyAll()
{
    // Emits the current state of every control that has a signal, whether it changed or not.
    Q_EMIT inquiryPageVisibleChanged(showInquiryPage());
    applyDisplay();
    applyColors();
    Q_EMIT autoGpxReadChanged(autoGpxRead());
}

void TConfigForm::applyDisplay() { Q_EMIT gridDisplayChanged(gridDisplay()); }

void TConfigForm::applyColors()
{
    for (int i = 0; i < 3; ++i)
        ColorLabels[i]->setStyleSheet(QStringLiteral("color: %1;").arg(m_colors[i].name()));
    Q_EMIT fontColorsChanged(m_colors[0], m_colors[1], m_colors[2]);
}

void TConfigForm::chooseColor(int index)
{
    QColorDialog dialog(m_colors[index], this);
    dialog.setWindowTitle(ColorButtons[index]->text());
    // Uses Qt's own colour dialog rather than the platform's.
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    KeepOverParent(&dialog);
    // A cancel or an invalid choice keeps the previous colour.
    if (dialog.exec() == QDialog::Accepted && dialog.selectedColor().isValid())
        m_colors[index] = dialog.selectedColor();
    // The grids redraw in any case.
    applyColors();
}

void TConfigForm::showSampleTimes()
{
    // Each label shows the current date and time in its colour as a sample. The text is set on
    // every show and is not updated while the window is open.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    for (QLabel *label : ColorLabels)
        label->setText(now);
}

void TConfigForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showSampleTimes();
}

void TConfigForm::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the dialog like its "閉じる" button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TConfigForm::closeEvent(QCloseEvent *event)
{
    // Runs for every close, whether from the toolbar action or Escape, since both call close().
    IniFile ini;
    settings().save(ini);
    ini.flushOrWarn();
    QWidget::closeEvent(event);
}

ConfigSettings TConfigForm::settings() const
{
    ConfigSettings s;
    s.showInquiryPage = showInquiryPage();
    const GridDisplay d = gridDisplay();
    s.exifLatLonDigits = d.exifLatLonDigits;
    s.exifEleDigits = d.exifEleDigits;
    s.gpxLatLonDigits = d.gpxLatLonDigits;
    s.gpxEleDigits = d.gpxEleDigits;
    s.latLonForm = d.latLonForm;
    // The reverse of the conversion in setControls, so unchanged colours are saved as they were
    // loaded.
    s.fontColor1 = ColorToWinInt(ToRgbColor(m_colors[0]));
    s.fontColor2 = ColorToWinInt(ToRgbColor(m_colors[1]));
    s.fontColor3 = ColorToWinInt(ToRgbColor(m_colors[2]));
    s.geocodingService = geocodingService();
    s.autoGpxRead = autoGpxRead();
    s.autoOpenPreviousData = autoOpenPreviousData();
    return s;
}

GridDisplay TConfigForm::gridDisplay() const
{
    GridDisplay d;
    d.exifLatLonDigits = ExifLatLonEdit->value();
    d.exifEleDigits = ExifEleEdit->value();
    d.gpxLatLonDigits = GpxLatLonEdit->value();
    d.gpxEleDigits = GpxEleEdit->value();
    // checkedId is -1 when no button is checked.
    d.latLonForm = LatLangFormRadioGroup->checkedId();
    return d;
}

bool TConfigForm::showInquiryPage() const { return ShowInquiryPageCheckBox->isChecked(); }
bool TConfigForm::autoGpxRead() const { return AutoGpxReadCheckBox->isChecked(); }
bool TConfigForm::autoOpenPreviousData() const { return AutoOpenPreviousDataCheckBox->isChecked(); }
int TConfigForm::geocodingService() const { return ReGeocodingServiceRadioGroup->checkedId(); }
