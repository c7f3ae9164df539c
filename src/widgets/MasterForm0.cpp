/*
 * Adds shared window keys through an application-wide event filter, one per window, that acts only
 * on key presses from widgets of its own window while that window is active. Unmodified F1 passes
 * the window's object name to ShowTopicHelp. Unmodified Return or Enter moves the focus along the
 * focus chain like Tab, unless the focused widget is an item view, tab widget, tab bar or
 * multi-line text edit. TMasterForm0 names itself and installs the filter in its constructor.
 */
#include "widgets/MasterForm0.h"

#include "base/KartolinFunc.h"
#include "base/gui/ShellOpen.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

namespace {

// Moves the focus to the next control of the same window that takes Tab focus, as Tab would.
void focusNextControl(QWidget *from)
{
    // Walks the focus chain until it reaches null or comes back to the start. It skips widgets of
    // other windows, hidden or disabled ones, those without Tab focus and those with a focus
    // proxy. When nothing qualifies, the focus stays put.
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if (w->window() == from->window() && w->isVisible() && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

MasterFormKeys::MasterFormKeys(QWidget *window) : QObject(window), m_window(window) {}

MasterFormKeys *MasterFormKeys::install(QWidget *window)
{
    auto *keys = new MasterFormKeys(window);
    // Key events reach the focused child first; the application-wide filter sees them on the way.
    qApp->installEventFilter(keys);
    return keys;
}

bool MasterFormKeys::enterMovesFocus(const QWidget *focused)
{
    if (!focused)
        return false;
    return !(qobject_cast<const QAbstractItemView *>(focused) || qobject_cast<const QTabWidget *>(focused)
             || qobject_cast<const QTabBar *>(focused) || qobject_cast<const QPlainTextEdit *>(focused)
             || qobject_cast<const QTextEdit *>(focused));
}

bool MasterFormKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Every installed filter sees every object's key presses, so this check keeps each one to its
    // own, active window and stops several windows from acting on one key.
    if (!widget || widget->window() != m_window || !m_window->isActiveWindow())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
        ShowTopicHelp(m_window->objectName());
        return true;
    }
    // Enter is consumed only when it moves the focus; otherwise false lets the control handle it.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier
        && enterMovesFocus(QApplication::focusWidget())) {
        focusNextControl(QApplication::focusWidget());
        return true;
    }
    return false;
}

TMasterForm0::TMasterForm0(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MasterForm0"));
    MasterFormKeys::install(this);
}
