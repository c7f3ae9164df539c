/*
 * Shows each prompt as a modal QMessageBox built on the stack, with the icon and title chosen by
 * the prompt kind and Windows line ends turned into newlines. ask adds Qt standard buttons for the
 * requested PromptButton values and remembers which widget stands for which value, so the reply is
 * found by comparing the clicked widget. choose adds one button per caption and returns the
 * caption's index.
 */
#include "widgets/MessageBoxPrompt.h"

#include "widgets/DialogPlacement.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox::StandardButton standardButton(PromptButton b)
{
    switch (b) {
    case PromptButton::OK: return QMessageBox::Ok;
    case PromptButton::Cancel: return QMessageBox::Cancel;
    case PromptButton::Yes: return QMessageBox::Yes;
    case PromptButton::No: return QMessageBox::No;
    case PromptButton::Abort: return QMessageBox::Abort;
    case PromptButton::Retry: return QMessageBox::Retry;
    case PromptButton::Ignore: return QMessageBox::Ignore;
    // All and YesToAll both give the YesToAll standard button; the map below still reports
    // whichever value was asked for.
    case PromptButton::All: return QMessageBox::YesToAll;
    case PromptButton::YesToAll: return QMessageBox::YesToAll;
    case PromptButton::NoToAll: return QMessageBox::NoToAll;
    case PromptButton::Close: return QMessageBox::Close;
    case PromptButton::None: break;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon iconFor(PromptKind kind)
{
    switch (kind) {
    case PromptKind::Warning: return QMessageBox::Warning;
    case PromptKind::Error: return QMessageBox::Critical;
    case PromptKind::Information: return QMessageBox::Information;
    case PromptKind::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString MessageBoxPrompt::titleFor(PromptKind kind)
{
    switch (kind) {
    case PromptKind::Warning: return QStringLiteral("警告");
    case PromptKind::Error: return QStringLiteral("エラー");
    case PromptKind::Information: return QStringLiteral("情報");
    case PromptKind::Confirmation: return QStringLiteral("確認");
    }
    return {};
}

PromptButton MessageBoxPrompt::ask(PromptKind kind, const QString &text, const PromptButtons &buttons)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(iconFor(kind), titleFor(kind), shown, QMessageBox::NoButton, m_parent);
    QList<QPair<QAbstractButton *, PromptButton>> map;
    for (PromptButton b : buttons.list) {
        // A null return from addButton is left out of the map, so that value can never be
        // reported.
        if (QAbstractButton *button = box.addButton(standardButton(b)))
            map.append({button, b});
    }
    // The first requested button becomes the default, so Enter picks it. For example, {Yes, No}
    // makes Yes the default.
    if (!map.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton *>(map.first().first));
    KeepOverParent(&box);
    box.exec();
    // The reply is matched by widget pointer. When the clicked button is none of the mapped ones,
    // the result is None.
    for (const auto &[button, b] : map) {
        if (box.clickedButton() == button)
            return b;
    }
    return PromptButton::None;
}

int MessageBoxPrompt::choose(PromptKind kind, const QString &text, const QStringList &captions)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(iconFor(kind), titleFor(kind), shown, QMessageBox::NoButton, m_parent);
    QList<QAbstractButton *> buttons;
    for (const QString &caption : captions)
        buttons.append(box.addButton(caption, QMessageBox::ActionRole));
    if (!buttons.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    box.exec();
    // Gives -1 when no caption button was clicked. With captions {"A", "B"}, clicking B gives 1.
    return int(buttons.indexOf(box.clickedButton()));
}
