#pragma once
// TGpxJoinForm "複数のGpxファイルの結合": the user lists GPX files (by the add button or by dropping them
// on the window) and joins them into one file with a single track segment (JoinGpxFiles).

#include <QDialog>
#include <QStringList>

class QAction;
class QListWidget;
class QPushButton;

class TGpxJoinForm : public QDialog
{
    Q_OBJECT

public:
    explicit TGpxJoinForm(QWidget *parent = nullptr);

    QStringList files() const;

    QListWidget *ListBox1;
    QAction *ActionAddGpxFile;
    QAction *ActionDeleteLine;
    QAction *ActionDeleteAll;
    QAction *ActionGpxJoin;
    QAction *ActionClose;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void addGpxFile();
    void deleteLine();
    void join();
};
