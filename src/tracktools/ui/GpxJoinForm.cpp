/*
 * A dialog for collecting track files in a list and joining them, in list order, into one GPX file
 * chosen in a save dialog; the result is then opened through the shell. Files come from an open
 * dialog or from local files dropped on the window. Each button fires a QAction made in the
 * constructor, and the list widget is the only state, read by files() when the join starts. Each
 * listed file first goes through PrepareTrackGpx, and the GPX paths it returns go to JoinGpxFiles;
 * any failure is shown as a warning.
 */
#include "tracktools/ui/GpxJoinForm.h"

#include "base/KartolinFunc.h"
#include "base/gui/ShellOpen.h"
#include "base/UserPrompt.h"
#include "widgets/MasterForm0.h"
#include "gpximport/TrackConvert.h"
#include "tracktools/TrackTrim.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The button copies the action's text once, when it is made, and only forwards clicks. The object
// name gets "Button" appended, so "ActionGpxJoin" becomes "ActionGpxJoinButton".
QPushButton *buttonFor(QAction *action, QWidget *parent)
{
    auto *button = new QPushButton(action->text(), parent);
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

} // namespace

TGpxJoinForm::TGpxJoinForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GpxJoinForm"));
    setWindowTitle(QStringLiteral("複数のGpxファイルの結合"));
    resize(720, 420);
    // Without this, Qt never calls dragEnterEvent or dropEvent.
    setAcceptDrops(true);

    // Each action is parented to the dialog, so it is deleted together with the dialog.
    const auto action = [this](const char *name, const QString &caption) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    ActionAddGpxFile = action("ActionAddGpxFile", QStringLiteral("ファイルの追加"));
    ActionDeleteLine = action("ActionDeleteLine", QStringLiteral("行削除"));
    ActionDeleteAll = action("ActionDeleteAll", QStringLiteral("全部削除"));
    ActionGpxJoin = action("ActionGpxJoin", QStringLiteral("結合"));
    ActionClose = action("ActionClose", QStringLiteral("閉じる(&Z)"));
    connect(ActionAddGpxFile, &QAction::triggered, this, &TGpxJoinForm::addGpxFile);
    connect(ActionDeleteLine, &QAction::triggered, this, &TGpxJoinForm::deleteLine);
    connect(ActionDeleteAll, &QAction::triggered, this, [this] { ListBox1->clear(); });
    connect(ActionGpxJoin, &QAction::triggered, this, &TGpxJoinForm::join);
    connect(ActionClose, &QAction::triggered, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->addAction(ActionClose);
    layout->addWidget(toolBar);

    auto *body = new QHBoxLayout;
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // Single selection keeps currentRow on the one line that deleteLine removes.
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    body->addWidget(ListBox1, 1);

    auto *side = new QVBoxLayout;
    auto *group = new QGroupBox(QStringLiteral("ファイルの選択"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(buttonFor(ActionAddGpxFile, group));
    groupLayout->addWidget(buttonFor(ActionDeleteLine, group));
    groupLayout->addWidget(buttonFor(ActionDeleteAll, group));
    side->addWidget(group);
    QPushButton *joinButton = buttonFor(ActionGpxJoin, this);
    joinButton->setMinimumHeight(60);
    QFont font = joinButton->font();
    // Scales the join button's font, so 10 pt becomes 15 pt.
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    joinButton->setFont(font);
    side->addWidget(joinButton);
    side->addStretch(1);
    body->addLayout(side);
    layout->addLayout(body, 1);

    MasterFormKeys::install(this);
}

// Gives the item texts in list order, duplicates included; join reads this order as the join
// order.
QStringList TGpxJoinForm::files() const
{
    QStringList list;
    for (int i = 0; i < ListBox1->count(); ++i)
        list.append(ListBox1->item(i)->text());
    return list;
}

void TGpxJoinForm::addGpxFile()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("GpxJoinOpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Every track format the program reads: the others are joined through their GPX conversions.
    dialog.setNameFilters(TrackFileDialogFilters());
    // Nothing is added when the dialog is cancelled or returns no file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Made absolute so the same file chosen twice compares equal in the duplicate check below.
    const QString file = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    // A file already listed is not added again (dropping it does add it again).
    if (!files().contains(file))
        ListBox1->addItem(file);
}

void TGpxJoinForm::deleteLine()
{
    // currentRow is -1 when no line is current, and then nothing is removed. takeItem only
    // detaches the item, so it is deleted here.
    const int row = ListBox1->currentRow();
    if (row >= 0)
        delete ListBox1->takeItem(row);
}

void TGpxJoinForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags that carry URLs are accepted; any other drag is refused and never reaches
    // dropEvent.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TGpxJoinForm::dropEvent(QDropEvent *event)
{
    // Every dropped file is listed as it is, duplicates and other extensions included.
    for (const QUrl &url : event->mimeData()->urls()) {
        // Non-local URLs are skipped.
        if (url.isLocalFile())
            ListBox1->addItem(url.toLocalFile());
    }
    event->acceptProposedAction();
}

void TGpxJoinForm::join()
{
    const QStringList list = files();
    // With an empty list, no save dialog is shown.
    if (list.isEmpty())
        return;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("GpxJoinSaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("gpx"));
    dialog.setNameFilters({QStringLiteral("Gpx files (*.gpx *.GPX)"), QStringLiteral("All files (*)")});
    // The save dialog starts in the folder of the first listed file.
    dialog.setDirectory(QFileInfo(list.first()).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().first();
    SaveGpxResult result;
    {
        // The block below breaks out of the loop but never returns, so the restoreOverrideCursor
        // call always balances this one.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Track files of other formats are joined through their GPX conversions; messages name the
        // user's files.
        QStringList inputs;
        QList<std::pair<QString, QString>> conversions;
        for (const QString &file : list) {
            // Stops at the first file that cannot be prepared; the message starts with the user's
            // path, as in "a.kml\r\n<error>".
            const TrackGpx gpx = PrepareTrackGpx(file);
            if (!gpx.ok()) {
                result.error = file + QStringLiteral("\r\n") + gpx.error;
                break;
            }
            // Remembers the (GPX conversion, user file) pair so that messages can be rewritten
            // afterwards.
            if (gpx.converted)
                conversions.append({gpx.gpxFile, file});
            inputs.append(gpx.gpxFile);
        }
        // The join runs only when every file was prepared.
        if (result.ok())
            result = JoinGpxFiles(inputs, target);
        // Every occurrence of a conversion's path in the message is replaced by the user's file
        // path.
        for (const auto &[converted, file] : conversions)
            result.error.replace(converted, file);
        QApplication::restoreOverrideCursor();
    }
    if (!result.ok()) {
        Prompt().inform(PromptKind::Warning, result.error);
        return;
    }
    // The joined file is opened only when the join succeeds.
    ShellOpen(target);
}
