// Soak run of the photo and map viewer, as a user keeps it open: the program (its own start-up and
// shut-down, KartolinMain) runs as a child process on a program folder of its own with N photos and a
// long named track; a driver inside it opens the viewer, steps through every photo several times, clicks
// the map and the chart, switches the chart's X axis, closes and reopens the viewer, and quits. The
// program is started again for each session until the time is up.
//
// Printed: crashes (must be 0), the peak memory of the program and of its web processes (resident sets
// summed, and proportional sets, which count a page shared by several of the processes once; goal: under
// 600 MB together at 100,000 points), the processor use with the viewer open and nothing happening (goal:
// under 2 %), the worst delay from a move of the photo grid to the marker's move on the map (goal: under
// 300 ms), and after each session whether Kartolin.ini was written, the viewer's place and panel sizes
// came back unchanged, the children (ExifTool, the web processes) ended and the run's work folder went.
//
// Usage: bench_viewer_soak_ui [--minutes M] [--photos N] [--points P] [--sessions S] [--program DIR]
//   defaults: 10 minutes, 40 photos, 100000 points, one session per 2.5 minutes (at least 2). Under X (for
//   example Xvfb with openbox) the clicks go through xdotool when it is installed, else they are sent to
//   the widgets. The exit status is 1 when a session crashed, left children or its work folder behind, or
//   did not write Kartolin.ini; the figures against their goals are printed, not judged.

#include "base/Paths.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "mainwindow/KartolinMain.h"
#include "mainwindow/ConfigForm.h"
#include "mainwindow/MainForm.h"
#include "viewer/ui/ElevationChart.h"
#include "viewer/ui/PhotoMapForm.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Options
{
    double minutes = 10.0;
    int photos = 40;
    int points = 100000;
    int sessions = 0;
    QString program;
    // Inside the child: the session's own settings.
    QString sessionFolder;
    double sessionSeconds = 0;
};

// ---- /proc ----------------------------------------------------------------------------------------------

struct ProcInfo
{
    qint64 pid = 0;
    qint64 ppid = 0;
    qint64 rssKb = 0;
    qint64 ticks = 0; // user + system clock ticks
    QString name;
    qint64 start = 0;
};

std::map<qint64, ProcInfo> allProcesses()
{
    std::map<qint64, ProcInfo> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QList<QByteArray> f = text.mid(close + 2).split(' ');
        if (f.size() < 22)
            continue;
        ProcInfo p;
        p.pid = pid;
        p.name = QString::fromUtf8(text.mid(open + 1, close - open - 1));
        if (f.at(0) == "Z")
            continue;
        p.ppid = f.at(1).toLongLong();
        p.ticks = f.at(11).toLongLong() + f.at(12).toLongLong();
        p.start = f.at(19).toLongLong();
        p.rssKb = f.at(21).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024);
        out[pid] = p;
    }
    return out;
}

// The proportional set size of a process (kB): its own pages, and its share of pages it shares with others.
qint64 pssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

QList<ProcInfo> descendants(const std::map<qint64, ProcInfo> &all, qint64 root)
{
    QList<ProcInfo> out;
    std::set<qint64> tree{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto &[pid, p] : all)
            if (!tree.count(pid) && tree.count(p.ppid)) {
                tree.insert(pid);
                out.append(p);
                grew = true;
            }
    }
    return out;
}

qint64 treeTicks(qint64 root)
{
    const auto all = allProcesses();
    qint64 ticks = all.count(root) ? all.at(root).ticks : 0;
    for (const ProcInfo &p : descendants(all, root))
        ticks += p.ticks;
    return ticks;
}

// ---- Fixtures -------------------------------------------------------------------------------------------

double trackLat(int i) { return 35.0 + i * 0.00001; }
double trackLon(int i) { return 139.0 + i * 0.000013; }
QDateTime trackStart() { return QDateTime(QDate(2018, 7, 11), QTime(1, 0), Qt::UTC); }
int photoPoint(int photo, int photos, int points) { return int((qint64(photo) + 1) * points / (photos + 1)); }

bool writeTrack(const QString &path, int points)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A named track: the reader gives every point the track's name.
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Soak track</name><trkseg>\n";
    for (int i = 0; i < points; ++i) {
        text += "<trkpt lat=\"" + QByteArray::number(trackLat(i), 'f', 6) + "\" lon=\"" + QByteArray::number(trackLon(i), 'f', 6)
                + "\">";
        if (i % 997 != 5) // now and then a point without an elevation
            text += "<ele>" + QByteArray::number(100 + (i % 5000) / 10.0, 'f', 1) + "</ele>";
        text += "<time>" + trackStart().addSecs(i).toString(Qt::ISODate).toUtf8() + "</time></trkpt>\n";
        if (text.size() > (1 << 20)) {
            file.write(text);
            text.clear();
        }
    }
    text += "</trkseg></trk></gpx>\n";
    return file.write(text) == text.size() && file.flush();
}

bool makePhotos(const QString &folder, int photos, int points)
{
    QDir().mkpath(folder);
    QByteArray args;
    for (int i = 0; i < photos; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        QPainter p(&image);
        p.setPen(Qt::black);
        QFont font = p.font();
        font.setPixelSize(200);
        p.setFont(font);
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(i + 1));
        p.end();
        const QString file = folder + QStringLiteral("/IMG_%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'));
        if (!image.save(file, "JPEG", 85))
            return false;
        const int k = photoPoint(i, photos, points);
        const QDateTime utc = trackStart().addSecs(k);
        const QDateTime jst = utc.addSecs(9 * 3600);
        args += "-DateTimeOriginal=" + jst.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toUtf8() + "\n";
        args += "-GPSLatitude=" + QByteArray::number(trackLat(k), 'f', 6) + "\n-GPSLatitudeRef=N\n";
        args += "-GPSLongitude=" + QByteArray::number(trackLon(k), 'f', 6) + "\n-GPSLongitudeRef=E\n";
        args += "-GPSAltitude=" + QByteArray::number(100 + i) + "\n-overwrite_original\n" + file.toUtf8() + "\n-execute\n";
    }
    QFile argFile(folder + QStringLiteral("/../exif_args.txt"));
    if (!argFile.open(QIODevice::WriteOnly) || argFile.write(args) != args.size())
        return false;
    argFile.close();
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-@"), argFile.fileName()});
    return exiftool.waitForFinished(600000) && exiftool.exitCode() == 0;
}

bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else if (!QFile::copy(path, target))
            return false;
    }
    return true;
}

// ---- The driver inside the program --------------------------------------------------------------------

Options g_options;

class Driver : public QObject
{
public:
    // Runs as the application object is made, before the main window exists.
    void start()
    {
        m_clock.start();
        qApp->installEventFilter(this);
    }

protected:
    // The main window is caught as it is shown, before its own show handling queues the reopen of the
    // previous run's data, so that the reopen's end is never missed. The driver opens its data only after
    // that: the reopen's photo import waits on ExifTool in a loop that keeps the timers running, and an
    // import started from a timer meanwhile would add the photos a second time.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !m_main) {
            if (auto *main = qobject_cast<TMainForm *>(watched)) {
                m_main = main;
                qApp->removeEventFilter(this);
                connect(main, &TMainForm::reopenDone, this, [this] {
                    note(QStringLiteral("the previous run's data reopened"));
                    openData();
                }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using Step = std::function<void(std::function<void()> next)>;

    void out(const QString &line)
    {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
        note(line);
    }
    // Progress, into the session's error file.
    void note(const QString &line) { std::fprintf(stderr, "[driver %lld ms] %s\n", m_clock.elapsed(), qPrintable(line)); }

    QAction *action(QObject *owner, const char *name) { return owner->findChild<QAction *>(QString::fromLatin1(name)); }

    void openData()
    {
        note(QStringLiteral("opening the photos"));
        m_main->OpenPhotoFolder(g_options.sessionFolder + QStringLiteral("/photos"), true);
        QTableView *grid = m_main->findChild<QTableView *>(QStringLiteral("ExifDBGrid"));
        // Every move below expects the photo of its row: the grid holds each photo once.
        if (grid->model()->rowCount() != g_options.photos)
            out(QStringLiteral("FAULT photo grid of %1 rows, not %2").arg(grid->model()->rowCount()).arg(g_options.photos));
        grid->setCurrentIndex(grid->model()->index(0, 1));
        showViewer();
        waitUntil([this] { return m_viewer && m_viewer->pageLoaded(); }, [this] { loop(); });
    }

    void showViewer()
    {
        action(m_main, "ActionShowImage")->trigger();
        m_viewer = m_main->photoMapForm();
    }

    // Polls `condition` every 20 ms, then runs `then` (gives up after 60 s, which is reported).
    void waitUntil(std::function<bool()> condition, std::function<void()> then, const char *what = "page")
    {
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [this, condition, then, started, poll, what] {
            if (condition()) {
                then();
                return;
            }
            if (started->elapsed() > 60000) {
                out(QStringLiteral("TIMEOUT %1").arg(QLatin1String(what)));
                ++m_timeouts;
                then();
                return;
            }
            QTimer::singleShot(20, this, *poll);
        };
        (*poll)();
    }

    // The marker's position in the page ("lat,lon", 5 decimals) handed to `then`.
    void askMarker(std::function<void(QString)> then)
    {
        if (!m_viewer || !m_viewer->webView()) {
            then(QString());
            return;
        }
        QPointer<Driver> self(this);
        m_viewer->webView()->page()->runJavaScript(
            QStringLiteral("(typeof marker !== 'undefined' && marker && map.hasLayer(marker)) ? marker.getLatLng().lat.toFixed(5) + ',' + "
                           "marker.getLatLng().lng.toFixed(5) : ''"),
            [self, then](const QVariant &v) {
                if (self)
                    then(v.toString());
            });
    }

    QString expectedMarker(int row) const
    {
        const int k = photoPoint(row, g_options.photos, g_options.points);
        return QStringLiteral("%1,%2").arg(trackLat(k), 0, 'f', 5).arg(trackLon(k), 0, 'f', 5);
    }

    // One move of the photo grid and the time until the marker stands on the new photo.
    void stepAndMeasure(int step, std::function<void()> next)
    {
        QTableView *grid = m_main->findChild<QTableView *>(QStringLiteral("ExifDBGrid"));
        QElapsedTimer *t = new QElapsedTimer;
        t->start();
        action(m_viewer, step > 0 ? "ActionNextPhoto" : "ActionPriorPhoto")->trigger();
        const QString want = expectedMarker(grid->currentIndex().row());
        if (m_moves < 3)
            note(QStringLiteral("row %1, status %2, file %3").arg(grid->currentIndex().row()).arg(m_viewer->statusText(0), m_viewer->valueOf(QStringLiteral("画像ファイル名"))));
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [this, t, want, next, poll] {
            askMarker([this, t, want, next, poll](const QString &at) {
                // The same place to a metre or so (the page rounds its own way).
                auto near = [](const QString &a, const QString &b) {
                    const QStringList x = a.split(QLatin1Char(',')), y = b.split(QLatin1Char(','));
                    return x.size() == 2 && y.size() == 2 && std::abs(x[0].toDouble() - y[0].toDouble()) < 2e-5
                           && std::abs(x[1].toDouble() - y[1].toDouble()) < 2e-5;
                };
                const bool there = near(at, want);
                if (there || t->elapsed() > 60000) {
                    if (!there) {
                        QTableView *grid = m_main->findChild<QTableView *>(QStringLiteral("ExifDBGrid"));
                        out(QStringLiteral("TIMEOUT marker (at %1, not %2; page %3, %4; grid row %5, clicked photo \"%6\")")
                                .arg(at.isEmpty() ? QStringLiteral("none") : at, want,
                                     m_viewer && m_viewer->pageLoaded() ? QStringLiteral("loaded") : QStringLiteral("not loaded"),
                                     m_viewer ? m_viewer->statusText(1) : QString())
                                .arg(grid->currentIndex().row())
                                .arg(m_viewer ? m_viewer->valueOf(QStringLiteral("画像ファイル名")) : QString()));
                        ++m_timeouts;
                    }
                    m_worstDelay = std::max(m_worstDelay, t->elapsed());
                    ++m_moves;
                    delete t;
                    next();
                    return;
                }
                QTimer::singleShot(5, this, *poll);
            });
        };
        (*poll)();
    }

    void click(QWidget *widget, QPoint at)
    {
        if (!widget)
            return;
        if (QGuiApplication::platformName() == QLatin1String("xcb") && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            const QPoint g = widget->mapToGlobal(at);
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()),
                                                         QStringLiteral("click"), QStringLiteral("1")});
            return;
        }
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }

    void measureIdle(std::function<void()> next)
    {
        // Nothing happens for 10 s with the viewer open; the processor time of the program and all its
        // children over that time, as a share of one processor.
        QTimer::singleShot(2000, this, [this, next] {
            const qint64 before = treeTicks(::getpid());
            QTimer::singleShot(10000, this, [this, before, next] {
                const double share = double(treeTicks(::getpid()) - before) / double(sysconf(_SC_CLK_TCK)) / 10.0 * 100.0;
                out(QStringLiteral("IDLE %1").arg(share, 0, 'f', 2));
                next();
            });
        });
    }

    void loop()
    {
        QTableView *grid = m_main->findChild<QTableView *>(QStringLiteral("ExifDBGrid"));
        note(QStringLiteral("round %1, photo grid rows %2").arg(m_round).arg(grid->model()->rowCount()));
        std::deque<Step> steps;
        const int photos = g_options.photos;
        if (!m_idleMeasured) {
            m_idleMeasured = true;
            steps.push_back([this](auto next) { measureIdle(next); });
        }
        // Through every photo and back.
        for (int i = 0; i + 1 < photos; ++i)
            steps.push_back([this](auto next) { stepAndMeasure(+1, next); });
        for (int i = 0; i + 1 < photos; ++i)
            steps.push_back([this](auto next) { stepAndMeasure(-1, next); });
        // A click on the map, then on the chart; the chart's X axis changes.
        steps.push_back([this](auto next) {
            QWidget *web = m_viewer->webView();
            QWidget *target = web ? (web->focusProxy() ? web->focusProxy() : web) : nullptr;
            if (target)
                // Away from the centre, where the photo's marker stands.
                click(target, QPoint(target->width() * 3 / 10 + (m_round % 7) * 10, target->height() * 3 / 10 + (m_round % 5) * 10));
            waitUntil([this] { return !m_viewer->valueOf(QStringLiteral("クリック位置緯度")).isEmpty(); }, next, "map click");
        });
        steps.push_back([this](auto next) {
            ElevationChart *chart = m_viewer->chartView();
            click(chart->viewport(), QPoint(chart->viewport()->width() * (2 + m_round % 6) / 10, chart->viewport()->height() / 2));
            const char *modes[] = {"ActionSetTime", "ActionElapsedTime", "ActionSetDis"};
            action(m_viewer, modes[m_round % 3])->trigger();
            QTimer::singleShot(200, this, next);
        });
        // Every second round the viewer is closed and opened again.
        if (m_round % 2 == 1)
            steps.push_back([this](auto next) {
                m_viewer->close();
                QTimer::singleShot(300, this, [this, next] {
                    showViewer();
                    waitUntil([this] { return m_viewer->pageLoaded(); }, next);
                });
            });
        runSteps(std::make_shared<std::deque<Step>>(std::move(steps)));
    }

    void runSteps(std::shared_ptr<std::deque<Step>> steps)
    {
        if (steps->empty()) {
            ++m_round;
            if (m_clock.elapsed() / 1000.0 < g_options.sessionSeconds)
                loop();
            else
                finish();
            return;
        }
        Step step = std::move(steps->front());
        steps->pop_front();
        step([this, steps] { QTimer::singleShot(0, this, [this, steps] { runSteps(steps); }); });
    }

    void finish()
    {
        out(QStringLiteral("MOVES %1 WORST %2 ROUNDS %3 TIMEOUTS %4").arg(m_moves).arg(m_worstDelay).arg(m_round).arg(m_timeouts));
        // The user ends the program with the viewer open.
        m_main->close();
    }

    QElapsedTimer m_clock;
    QPointer<TMainForm> m_main;
    QPointer<TPhotoMapForm> m_viewer;
    bool m_idleMeasured = false;
    int m_round = 0;
    int m_moves = 0;
    int m_timeouts = 0;
    qint64 m_worstDelay = 0;
};

void startDriver()
{
    if (g_options.sessionFolder.isEmpty())
        return;
    auto *driver = new Driver;
    driver->setParent(QCoreApplication::instance());
    driver->start();
}
Q_COREAPP_STARTUP_FUNCTION(startDriver)

// ---- The session in the parent --------------------------------------------------------------------------

struct SessionResult
{
    bool crashed = false;
    QString exitText;
    qint64 programPeakKb = 0;
    qint64 webPeakKb = 0;
    qint64 togetherPeakKb = 0;
    qint64 togetherPeakPssKb = 0; // proportional set sizes: pages shared by several processes counted once
    double idle = -1;
    qint64 worstDelay = -1;
    int moves = 0;
    int timeouts = 0;
    QStringList timeoutNames;
    QStringList faults;
    bool iniWritten = false;
    QString viewerSection;
    int childrenLeft = 0;
    bool workFolderLeft = false;
};

QString viewerSection(const QString &ini)
{
    QFile f(ini);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype at = text.indexOf(QStringLiteral("[PhotoMapForm]"));
    if (at < 0)
        return {};
    const qsizetype end = text.indexOf(QStringLiteral("\n["), at + 1);
    QStringList lines = text.mid(at, end < 0 ? -1 : end - at).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &l : lines)
        l = l.trimmed();
    // The chart's X axis is the user's choice, which the driver changes on purpose: not part of the place.
    lines.removeIf([](const QString &l) { return l.startsWith(QLatin1String("DBChartActiveIndex=")); });
    lines.sort();
    return lines.join(QLatin1Char(' '));
}

QString iniFile(const QString &programFolder)
{
    QDirIterator it(programFolder + QStringLiteral("/UsersFiles"), {QStringLiteral("Kartolin.ini")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

SessionResult runSession(const QString &self, const QString &folder, const QString &programFolder, double seconds)
{
    SessionResult r;
    const QString ini = iniFile(programFolder);
    const QDateTime iniBefore = ini.isEmpty() ? QDateTime() : QFileInfo(ini).lastModified();
    QProcess child;
    child.setProgram(self);
    child.setArguments({QStringLiteral("--session"), folder, QStringLiteral("--program"), programFolder, QStringLiteral("--seconds"),
                        QString::number(seconds), QStringLiteral("--photos"), QString::number(g_options.photos), QStringLiteral("--points"),
                        QString::number(g_options.points)});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(folder + QStringLiteral("/session-stderr.txt"), QIODevice::Append);
    child.start();
    if (!child.waitForStarted(30000)) {
        r.crashed = true;
        r.exitText = QStringLiteral("did not start");
        return r;
    }
    const qint64 pid = child.processId();
    std::map<qint64, ProcInfo> seen; // every descendant seen, with its start time
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    while (child.state() != QProcess::NotRunning) {
        child.waitForFinished(1000);
        output += child.readAllStandardOutput();
        const auto all = allProcesses();
        if (!all.count(pid))
            continue;
        qint64 web = 0, pss = pssKb(pid);
        for (const ProcInfo &p : descendants(all, pid)) {
            seen[p.pid] = p;
            if (p.name.contains(QStringLiteral("QtWebEngine"))) {
                web += p.rssKb;
                pss += pssKb(p.pid);
            }
        }
        r.togetherPeakPssKb = std::max(r.togetherPeakPssKb, pss);
        r.programPeakKb = std::max(r.programPeakKb, all.at(pid).rssKb);
        r.webPeakKb = std::max(r.webPeakKb, web);
        r.togetherPeakKb = std::max(r.togetherPeakKb, all.at(pid).rssKb + web);
        if (clock.elapsed() > qint64(seconds * 1000) + 600000) {
            child.kill();
            r.exitText = QStringLiteral("hung: killed");
        }
    }
    output += child.readAllStandardOutput();
    r.crashed = child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0;
    if (r.exitText.isEmpty())
        r.exitText = child.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed") : QStringLiteral("exit %1").arg(child.exitCode());
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "TIMEOUT")
            r.timeoutNames.append(QString::fromUtf8(line.mid(8)));
        else if (f.value(0) == "FAULT")
            r.faults.append(QString::fromUtf8(line.mid(6)));
        else if (f.value(0) == "IDLE")
            r.idle = f.value(1).toDouble();
        else if (f.value(0) == "MOVES") {
            r.moves = f.value(1).toInt();
            r.worstDelay = f.value(3).toLongLong();
            r.timeouts = f.value(7).toInt();
        }
    }
    // The children go with the program: give them 10 s.
    QElapsedTimer wait;
    wait.start();
    do {
        const auto all = allProcesses();
        r.childrenLeft = 0;
        for (const auto &[p, info] : seen)
            if (all.count(p) && all.at(p).start == info.start)
                ++r.childrenLeft;
        if (r.childrenLeft == 0)
            break;
        QThread::msleep(200);
    } while (wait.elapsed() < 10000);
    const QString iniAfter = iniFile(programFolder);
    r.iniWritten = !iniAfter.isEmpty() && QFileInfo(iniAfter).lastModified() != iniBefore;
    r.viewerSection = viewerSection(iniAfter);
    // The run's work folder is named after the program's process id.
    QDirIterator it(programFolder + QStringLiteral("/UsersFiles"), {QStringLiteral("%1-*").arg(pid)}, QDir::Dirs, QDirIterator::Subdirectories);
    r.workFolderLeft = it.hasNext();
    return r;
}

int parentMain(QApplication &app)
{
    Q_UNUSED(app);
    const QString built = g_options.program.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : g_options.program;
    QTemporaryDir work;
    const QString folder = work.path();
    const QString programFolder = folder + QStringLiteral("/program");
    if (!copyFolder(built + QStringLiteral("/DataBase"), programFolder + QStringLiteral("/DataBase"))
        || !copyFolder(built + QStringLiteral("/Html"), programFolder + QStringLiteral("/Html"))) {
        std::fprintf(stderr, "cannot copy the program folder %s\n", qPrintable(built));
        return 2;
    }
    QElapsedTimer prep;
    prep.start();
    if (!makePhotos(folder + QStringLiteral("/photos"), g_options.photos, g_options.points)
        || !writeTrack(folder + QStringLiteral("/photos/track.gpx"), g_options.points)) {
        std::fprintf(stderr, "cannot make the photos and the track\n");
        return 2;
    }
    // Every web service points at a closed port of this machine: no run touches the internet.
    SetProgramFolder(programFolder);
    {
        IniFile ini;
        for (const char *key : {"GsiElevationHost", "GsiTileHost", "GsiSymbolHost", "GsiReverseGeocoderHost", "GsiMapHost", "NaroHost", "YahooHost"})
            ini.writeString(QStringLiteral("Network"), QString::fromLatin1(key), QStringLiteral("http://127.0.0.1:9"));
    }
    std::printf("viewer soak: %d photos, %d track points, %.1f minutes, %d sessions, platform %s (fixtures %.1f s)\n",
                g_options.photos, g_options.points, g_options.minutes, g_options.sessions,
                qPrintable(QGuiApplication::platformName()), prep.elapsed() / 1000.0);
    std::fflush(stdout);

    int crashes = 0, failures = 0, moves = 0, timeouts = 0;
    qint64 programPeak = 0, webPeak = 0, togetherPeak = 0, togetherPeakPss = 0, worst = 0;
    double idle = -1;
    QString firstSection;
    bool placementKept = true;
    const double seconds = g_options.minutes * 60.0 / g_options.sessions;
    for (int s = 0; s < g_options.sessions; ++s) {
        const SessionResult r = runSession(QCoreApplication::applicationFilePath(), folder, programFolder, seconds);
        std::printf("session %d: %s; program %.0f MB, web %.0f MB, together %.0f MB (proportional %.0f MB); %d moves, worst %lld ms; idle %.2f %%; "
                    "Kartolin.ini %s; children left %d; work folder %s%s%s\n",
                    s + 1, qPrintable(r.exitText), r.programPeakKb / 1024.0, r.webPeakKb / 1024.0, r.togetherPeakKb / 1024.0,
                    r.togetherPeakPssKb / 1024.0, r.moves,
                    r.worstDelay, r.idle, r.iniWritten ? "written" : "NOT written", r.childrenLeft, r.workFolderLeft ? "LEFT" : "removed",
                    r.timeouts ? qPrintable(QStringLiteral("; timeouts: ") + r.timeoutNames.join(QStringLiteral(", "))) : "",
                    r.faults.isEmpty() ? "" : qPrintable(QStringLiteral("; ") + r.faults.join(QStringLiteral(", "))));
        std::fflush(stdout);
        crashes += r.crashed ? 1 : 0;
        failures += (!r.iniWritten || r.childrenLeft > 0 || r.workFolderLeft || !r.faults.isEmpty()) ? 1 : 0;
        programPeak = std::max(programPeak, r.programPeakKb);
        webPeak = std::max(webPeak, r.webPeakKb);
        togetherPeak = std::max(togetherPeak, r.togetherPeakKb);
        togetherPeakPss = std::max(togetherPeakPss, r.togetherPeakPssKb);
        worst = std::max(worst, r.worstDelay);
        moves += r.moves;
        timeouts += r.timeouts;
        if (r.idle >= 0)
            idle = std::max(idle, r.idle);
        // The viewer's place and panels as the first session left them must come back unchanged.
        if (s == 0)
            firstSection = r.viewerSection;
        else if (r.viewerSection != firstSection)
            placementKept = false, std::printf("  [PhotoMapForm] changed: %s -> %s\n", qPrintable(firstSection), qPrintable(r.viewerSection));
    }
    std::printf("\ncrashes                          %d (must be 0)\n", crashes);
    std::printf("peak memory program + renderer   %.0f MB (program %.0f MB, web processes %.0f MB; goal < 600 MB)\n",
                togetherPeak / 1024.0, programPeak / 1024.0, webPeak / 1024.0);
    std::printf("  the same as proportional sets   %.0f MB (pages shared between the processes counted once)\n",
                togetherPeakPss / 1024.0);
    std::printf("idle processor, viewer open      %.2f %% of one processor (goal < 2 %%)\n", idle);
    std::printf("worst grid move -> marker move   %lld ms over %d moves (goal < 300 ms)%s\n", worst, moves,
                timeouts ? qPrintable(QStringLiteral(", %1 timeouts").arg(timeouts)) : "");
    std::printf("Kartolin.ini, children, folder   %s\n", failures ? "FAILED (see the sessions)" : "written / ended / removed every session");
    std::printf("viewer place and panels          %s\n", placementKept ? "unchanged across sessions" : "CHANGED");
    if (crashes || failures || timeouts) {
        // The sessions' own account (the driver's steps, the program's messages) stays for a look.
        work.setAutoRemove(false);
        std::printf("sessions' messages kept in %s/session-stderr.txt\n", qPrintable(folder));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const QString &k = args.at(i), &v = args.at(i + 1);
        if (k == QLatin1String("--minutes"))
            g_options.minutes = v.toDouble();
        else if (k == QLatin1String("--photos"))
            g_options.photos = std::max(2, v.toInt());
        else if (k == QLatin1String("--points"))
            g_options.points = std::max(10, v.toInt());
        else if (k == QLatin1String("--sessions"))
            g_options.sessions = v.toInt();
        else if (k == QLatin1String("--program"))
            g_options.program = v;
        else if (k == QLatin1String("--session"))
            g_options.sessionFolder = v;
        else if (k == QLatin1String("--seconds"))
            g_options.sessionSeconds = v.toDouble();
        else {
            std::fprintf(stderr, "usage: bench_viewer_soak_ui [--minutes M] [--photos N] [--points P] [--sessions S] [--program DIR]\n");
            return 2;
        }
    }
    if (g_options.sessions <= 0)
        g_options.sessions = std::max(2, int(g_options.minutes / 2.5 + 0.5));

    if (!g_options.sessionFolder.isEmpty()) {
        // One run of the program, as the user starts it, with the driver above inside; its questions are
        // answered with their first button.
        SetProgramFolder(g_options.program);
        ScriptedPrompt answers;
        return KartolinMain(argc, argv, &answers);
    }
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    return parentMain(app);
}
