#pragma once
// One run of Kartolin inside a test: the data module started on the test program folder, the main
// window with its settings dialog, shown until its start-up and reopen sequences have run. Closing
// the run is the program's end (the shut-down sequence writes the settings and the lists).

#include "TestSupport.h"

#include "base/Session.h"
#include "base/Settings.h"
#include "mainwindow/ConfigForm.h"
#include "mainwindow/MainForm.h"
#include "db/KartolinDB.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class KartolinRun
{
public:
    explicit KartolinRun(const TestProgramFolder &folder)
    {
        KartolinSession::current() = KartolinSession{}; // every run of the program starts afresh
        db = folder.startDatabase();
        window = std::make_unique<TMainForm>();
        window->ensureConfigForm();
        QSignalSpy reopened(window.get(), &TMainForm::reopenDone);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("the main window did not come up");
        if (reopened.isEmpty() && !reopened.wait(60000))
            qFatal("the reopen of the previous run did not finish");
    }
    ~KartolinRun()
    {
        if (window && window->isVisible())
            window->close();
    }

    void close() { window->close(); }

    template <typename T = QAction>
    T *child(const char *name) const
    {
        T *c = window->findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no child %s", name);
        return c;
    }
    QAction *action(const char *name) const { return child<QAction>(name); }
    QString labelText(const char *name) const { return child<QLabel>(name)->text(); }
    TConfigForm *config() const { return window->configForm(); }

    int rows(const char *table) const
    {
        return db->scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt();
    }

    std::unique_ptr<TKartolinDB> db;
    std::unique_ptr<TMainForm> window;
};

// A folder with `count` small JPEG files (no tags); created with its parents.
inline void MakePlainPhotos(const QString &folder, int count = 1)
{
    QVERIFY(QDir().mkpath(folder));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    for (int i = 0; i < count; ++i)
        QVERIFY(image.save(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')), "JPEG"));
}

// A GPX file with `points` track points one minute apart from 2018-07-11 01:00:00 UTC.
inline void MakeGpx(const QString &file, int points = 3)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                                  "<trk><name>テスト</name><trkseg>\n");
    for (int i = 0; i < points; ++i) {
        text += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\"><ele>%3</ele><time>2018-07-11T01:%4:00Z</time></trkpt>\n")
                    .arg(35.0 + i * 0.001, 0, 'f', 6)
                    .arg(139.0 + i * 0.001, 0, 'f', 6)
                    .arg(100 + i)
                    .arg(i, 2, 10, QLatin1Char('0'));
    }
    text += QStringLiteral("</trkseg></trk>\n</gpx>\n");
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// The text of the user's settings file, empty when it does not exist.
inline QString SettingsFileText()
{
    QFile f(IniFile::settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
