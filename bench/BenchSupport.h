#pragma once
// What the benchmark programs share: medians, CPU time, the load average, the built program folder, and
// timing a piece of work several times.

#include "base/Paths.h"
#include "db/KartolinDB.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace bench {

// A GPX file of one track segment: point i at 35 N + i * stepDegrees, 139 E + i * stepDegrees (written with
// `decimals` digits), elevation elevationOf(i), `stepSeconds` after the one before from `start`.
struct TrackShape
{
    QDateTime start;
    int points = 0;
    int stepSeconds = 1;
    double stepDegrees = 0.0;
    int decimals = 6;
    std::function<int(int)> elevationOf;
};

inline bool WriteTrack(const QString &path, const TrackShape &shape)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < shape.points; ++i)
        text += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\"><ele>%3</ele><time>%4</time></trkpt>\n")
                    .arg(35.0 + i * shape.stepDegrees, 0, 'f', shape.decimals)
                    .arg(139.0 + i * shape.stepDegrees, 0, 'f', shape.decimals)
                    .arg(shape.elevationOf(i))
                    .arg(shape.start.addSecs(qint64(i) * shape.stepSeconds).toString(Qt::ISODate))
                    .toUtf8();
    text += "</trkseg></trk></gpx>\n";
    return file.write(text) == text.size();
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Whether the CPU time of finished child processes (ExifTool, ...) counts with the program's own.
enum class Children { Counted, Left };

// User + system time in seconds.
inline double CpuSeconds(Children children = Children::Counted)
{
    double total = 0.0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        if (who == RUSAGE_CHILDREN && children == Children::Left)
            continue;
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                 + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// The machine's load average: on a shared machine the wall-clock figures grow with it.
inline QByteArray LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

// The built program folder: the first argument unless it is "-" (or no arguments are given), else
// KARTOLIN_PROGRAM_DIR, else the bin folder beside the benchmark's own.
inline QString BuiltProgramFolder(const QStringList &args = {})
{
    if (args.size() > 1 && args.at(1) != QStringLiteral("-"))
        return args.at(1);
    const QString env = qEnvironmentVariable("KARTOLIN_PROGRAM_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : env;
}

// Gives the benchmark a program folder of its own in `folder`, holding a copy of the built database file,
// and starts `db` on it. False, after saying why, on a failure.
inline bool StartOwnDatabase(const QString &built, const QTemporaryDir &folder, TKartolinDB &db)
{
    QDir().mkpath(folder.filePath(QStringLiteral("DataBase")));
    if (!QFile::copy(built + QStringLiteral("/DataBase/Kartolin.Sqlite"),
                     folder.filePath(QStringLiteral("DataBase/Kartolin.Sqlite")))) {
        std::fprintf(stderr, "no DataBase/Kartolin.Sqlite in %s\n", qPrintable(built));
        return false;
    }
    SetProgramFolder(folder.path());
    QString error;
    if (!db.startUp(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

struct Timing
{
    double wall = 0.0;
    double cpu = 0.0;
};

// Runs `work` `runs` times, each after `prepare`; a failed run ends the program.
inline std::vector<Timing> Measure(Children children, int runs, const std::function<void()> &prepare,
                                   const std::function<bool()> &work)
{
    std::vector<Timing> timings;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer timer;
        const double cpuStart = CpuSeconds(children);
        timer.start();
        if (!work()) {
            std::fprintf(stderr, "run failed\n");
            std::exit(1);
        }
        timings.push_back({timer.nsecsElapsed() / 1e9, CpuSeconds(children) - cpuStart});
    }
    return timings;
}

// Runs `work` `runs` times and prints one line: the medians of the wall-clock and processor times (on a
// busy machine the processor time is the steadier figure), and the shortest and longest wall-clock time.
inline void MeasureAndPrint(const char *what, int width, int runs, const std::function<void()> &work)
{
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = CpuSeconds(Children::Left);
        work();
        cpuSeconds.push_back(CpuSeconds(Children::Left) - cpuStart);
        seconds.push_back(timer.nsecsElapsed() / 1e9);
    }
    std::printf("%-*s median %.3f s (cpu %.3f s)   min %.3f s   max %.3f s\n", width, what, Median(seconds),
                Median(cpuSeconds), *std::min_element(seconds.begin(), seconds.end()),
                *std::max_element(seconds.begin(), seconds.end()));
}

// One line: the medians and minimums of the wall-clock and CPU times.
inline void Report(const char *what, int width, const std::vector<Timing> &timings)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Timing &t : timings) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    std::printf("%-*s wall median %.3f s (min %.3f)   cpu median %.3f s (min %.3f)\n", width, what, Median(wall),
                *std::min_element(wall.begin(), wall.end()), Median(cpu), *std::min_element(cpu.begin(), cpu.end()));
}

} // namespace bench
