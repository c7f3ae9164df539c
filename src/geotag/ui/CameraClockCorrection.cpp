/*
 * Builds the camera clock dialog: a masked field for the camera's time, a label for the computer's
 * time, and sign, days and time controls with a one-second spin button. Each program-made show
 * resets the field to the clock m_now and clears the correction. Leaving the field for another
 * control parses it, stamps the label from m_now, and fills the correction controls from the
 * seconds between the two times. The spin arrows step whatever correction the controls hold, and
 * correction() reads the three controls back for the caller.
 */
#include "geotag/ui/CameraClockCorrection.h"

#include "base/UserPrompt.h"
#include "widgets/DialogPlacement.h"
#include "widgets/MasterForm0.h"
#include "geotag/CorrectionStep.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Same layout as the input mask of CamereDateTime, so a formatted time fills the mask slot for
// slot.
const QString ShownFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");

} // namespace

TSpinButton::TSpinButton(QWidget *parent) : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    // Auto-repeat emits a click for each repeat while an arrow is held. NoFocus lets a click leave
    // the keyboard focus where it was, so it does not trigger the camera field's exit handling.
    for (QToolButton *b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(18, 12);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    connect(m_up, &QToolButton::clicked, this, &TSpinButton::upClicked);
    connect(m_down, &QToolButton::clicked, this, &TSpinButton::downClicked);
}

TCameraClockCorrectionForm::TCameraClockCorrectionForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("CameraClockCorrectionForm"));
    setWindowTitle(QStringLiteral("CameraClockCorrectionForm"));
    MasterFormKeys::install(this);
    KeepOverParent(this);

    Label1 = new QLabel(QStringLiteral("カメラ時計時刻"), this);
    CamereDateTime = new QLineEdit(this);
    CamereDateTime->setObjectName(QStringLiteral("CamereDateTime"));
    // '9' requires a digit in every slot, and '_' marks the blank ones.
    CamereDateTime->setInputMask(QStringLiteral("9999/99/99 99:99:99;_"));
    // The dialog watches this field's FocusOut in eventFilter to run CamereDateTimeExit.
    CamereDateTime->installEventFilter(this);
    Label2 = new QLabel(QStringLiteral("現在時刻"), this);
    LabelNowTime = new QLabel(this);
    LabelNowTime->setObjectName(QStringLiteral("LabelNowTime"));
    Label3 = new QLabel(QStringLiteral("時間差"), this);

    TimeCorrectionSignComboBox = new QComboBox(this);
    TimeCorrectionSignComboBox->setObjectName(QStringLiteral("TimeCorrectionSignComboBox"));
    TimeCorrectionSignComboBox->addItems({QStringLiteral("+"), QStringLiteral("-")});
    DateCorrectionEdit = new QLineEdit(this);
    DateCorrectionEdit->setObjectName(QStringLiteral("DateCorrectionEdit"));
    DateCorrectionEdit->setAlignment(Qt::AlignRight);
    // Only digits or empty text are accepted, so the days never carry a sign; the sign lives in
    // the combo box.
    DateCorrectionEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), DateCorrectionEdit));
    DateCorrectionEdit->setMaximumWidth(60);
    Label4 = new QLabel(QStringLiteral("日"), this);
    TimeCorrectionMaskEdit = new QLineEdit(this);
    TimeCorrectionMaskEdit->setObjectName(QStringLiteral("TimeCorrectionMaskEdit"));
    TimeCorrectionMaskEdit->setInputMask(QStringLiteral("99:99:99;_"));
    TimeCorrectionMaskEdit->setMaximumWidth(80);
    SpinButton1 = new TSpinButton(this);
    SpinButton1->setObjectName(QStringLiteral("SpinButton1"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The Cancel button is kept as BitBtn2 so eventFilter can tell a move onto Cancel apart from
    // other focus moves.
    BitBtn1 = buttons->button(QDialogButtonBox::Ok);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = buttons->button(QDialogButtonBox::Cancel);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    auto *correctionRow = new QHBoxLayout;
    correctionRow->addWidget(TimeCorrectionSignComboBox);
    correctionRow->addWidget(DateCorrectionEdit);
    correctionRow->addWidget(Label4);
    correctionRow->addWidget(TimeCorrectionMaskEdit);
    correctionRow->addWidget(SpinButton1);
    correctionRow->addStretch();

    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(CamereDateTime, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(LabelNowTime, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addLayout(correctionRow, 2, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(SpinButton1, &TSpinButton::upClicked, this, [this] { SpinButton1UpClick(); });
    connect(SpinButton1, &TSpinButton::downClicked, this, [this] { SpinButton1DownClick(); });
}

CorrectionParts TCameraClockCorrectionForm::correction() const
{
    // Raw texts, unchecked; StepCorrection and the caller decide whether they convert.
    return {TimeCorrectionSignComboBox->currentIndex(), DateCorrectionEdit->text(), TimeCorrectionMaskEdit->text()};
}

void TCameraClockCorrectionForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimising, and keep
    // what the user typed; only a show made by the program resets the dialog.
    if (!event->spontaneous())
        FormShow();
}

bool TCameraClockCorrectionForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == CamereDateTime && event->type() == QEvent::FocusOut) {
        // Leaving the field for another control of this dialog; not the window losing its activation (a
        // message box, another program), and not for Cancel, which must leave everything as it was.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason
            && QApplication::focusWidget() != BitBtn2)
            CamereDateTimeExit();
    }
    // Passes every event on, so the field still handles its own focus change.
    return QDialog::eventFilter(watched, event);
}

void TCameraClockCorrectionForm::FormShow()
{
    // Starts from the current time, so the user overtypes only the digits that differ; selectAll
    // makes the first keystroke replace the whole text.
    CamereDateTime->setText(m_now().toString(ShownFormat));
    // Cleared so that the label shows a time only once a difference has been computed from it.
    LabelNowTime->clear();
    setCorrection(CorrectionParts{});
    CamereDateTime->setFocus(Qt::OtherFocusReason);
    CamereDateTime->selectAll();
}

void TCameraClockCorrectionForm::CamereDateTimeExit()
{
    const QDateTime camera = ParseCameraTime(CamereDateTime->text());
    if (!camera.isValid()) {
        // The message shows displayText, blanks of the mask included. The label and the correction
        // controls keep their previous values.
        Prompt().inform(PromptKind::Error,
                        QStringLiteral("'%1' は正しい日付と時刻ではありません").arg(CamereDateTime->displayText()));
        return;
    }
    // Read after parsing, so the label shows the very instant the difference is taken against.
    const QDateTime now = m_now();
    LabelNowTime->setText(now.toString(ShownFormat));
    setCorrection(CorrectionFromSeconds(CameraClockCorrectionSeconds(camera, now)));
}

void TCameraClockCorrectionForm::step(int seconds)
{
    const std::optional<CorrectionParts> stepped = StepCorrection(correction(), seconds);
    // When the current controls do not convert, the conversion error is shown and nothing changes;
    // with an arrow held, each repeat shows it again.
    if (!stepped) {
        Prompt().inform(PromptKind::Error, CorrectionConversionError(correction()));
        return;
    }
    setCorrection(*stepped);
}

void TCameraClockCorrectionForm::setCorrection(const CorrectionParts &parts)
{
    // Sets all three parts from one CorrectionParts, so the controls never mix two corrections.
    TimeCorrectionSignComboBox->setCurrentIndex(parts.signIndex);
    DateCorrectionEdit->setText(parts.daysText);
    TimeCorrectionMaskEdit->setText(parts.timeText);
}
