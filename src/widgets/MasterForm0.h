#pragma once
// TMasterForm0: what most windows share. F1 opens the window's own help document (Help/<window
// name>_Help.doc, made from the template on first use) and Enter moves to the next control, except in
// grids, page controls and multi-line text, where Enter keeps its own meaning.
// Windows of any Qt class get the behaviour with MasterFormKeys::install(window); TMasterForm0 is a
// plain base window that has it already.

#include <QObject>
#include <QWidget>

class MasterFormKeys : public QObject
{
    Q_OBJECT

public:
    // Installs the behaviour on the window (owned by it); the help topic is the window's object name.
    static MasterFormKeys *install(QWidget *window);

    // Whether Enter in this control moves the focus on.
    static bool enterMovesFocus(const QWidget *focused);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MasterFormKeys(QWidget *window);
    QWidget *m_window;
};

class TMasterForm0 : public QWidget
{
    Q_OBJECT

public:
    explicit TMasterForm0(QWidget *parent = nullptr);
};
