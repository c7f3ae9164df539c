// Benchmark of kartolin-cli's start-up: `kartolin-cli analyze` on a folder of one photo with a ten-point track,
// against `exiftool -csv` of that one photo (goal: at most 1.3 times). Both run as separate programs, one after
// the other, alternating, so that other work on the machine hits both alike; the figures are medians of wall
// time and of CPU time (user + system, with the children: ExifTool, the shell, GeodSolve).
// Usage: bench_startup [PROGRAM_FOLDER] [RUNS] [CPU]   (program folder default: KARTOLIN_PROGRAM_DIR, else ../bin
//        beside the program; "-" for the default). With CPU, both programs run on that processor only: on a
//        virtual machine whose processors are not equally busy, a program made of several processes (the
//        command, the shell, ExifTool) otherwise pays more for moving between them than ExifTool alone.

#include "base/Paths.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

int Runs = 15;

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Sample
{
    double wall = 0;
    double cpu = 0;
    int exitCode = -1;
};

// Runs the program with its output dropped and waits; wall time and the CPU time of it and its children.
Sample runProgram(const QStringList &command)
{
    std::vector<QByteArray> words;
    for (const QString &word : command)
        words.push_back(QFile::encodeName(word));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    Sample sample;
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        sample.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    sample.wall = double(timer.nsecsElapsed()) / 1e9;
    sample.cpu = childCpuSeconds() - cpuBefore;
    posix_spawn_file_actions_destroy(&actions);
    return sample;
}

bool makePhoto(const QString &path)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !image.save(path, "JPG"))
        return false;
    QProcess exiftool;
    exiftool.start(ExifToolPath(), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                    QStringLiteral("-DateTimeOriginal=2018:07:11 10:01:10"), path});
    return exiftool.waitForFinished(60000) && exiftool.exitCode() == 0;
}

// Ten points, 20 seconds apart, from 10:00:00 Japan time.
bool writeTrack(const QString &path)
{
    return bench::WriteTrack(path, {QDateTime(QDate(2018, 7, 11), QTime(1, 0), Qt::UTC), 10, 20, 1e-3, 6,
                                    [](int i) { return 100 + i; }});
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("TZ", "Asia/Tokyo");
    QCoreApplication app(argc, argv);
    if (argc > 2)
        Runs = std::max(1, std::atoi(argv[2]));
    if (argc > 3) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::atoi(argv[3]), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) {
            std::fprintf(stderr, "cannot run on processor %s\n", argv[3]);
            return 1;
        }
        std::printf("both programs on processor %s only\n", argv[3]);
    }
    const QString cli = bench::BuiltProgramFolder(QCoreApplication::arguments()) + QStringLiteral("/kartolin-cli");
    if (!QFileInfo(cli).isExecutable()) {
        std::fprintf(stderr, "no kartolin-cli at %s\n", qPrintable(cli));
        return 1;
    }
    QTemporaryDir work;
    const QString photos = work.filePath(QStringLiteral("photos"));
    const QString photo = photos + QStringLiteral("/IMG_0001.JPG");
    const QString track = work.filePath(QStringLiteral("track.gpx"));
    if (!makePhoto(photo) || !writeTrack(track)) {
        std::fprintf(stderr, "could not make the photo or the track\n");
        return 1;
    }
    const QStringList analyze{cli, QStringLiteral("analyze"), QStringLiteral("--photos"), photos, QStringLiteral("--gpx"),
                              track};
    const QStringList exiftool{ExifToolPath(), QStringLiteral("-csv"), photo};

    std::printf("kartolin-cli analyze (one photo, ten points) against `exiftool -csv` of the photo\n");
    std::printf("medians of %d interleaved runs; CPU = user + system, with the children's\n", Runs);
    // One run of each first, so that both start from warm caches.
    if (runProgram(analyze).exitCode != 0 || runProgram(exiftool).exitCode != 0) {
        std::fprintf(stderr, "kartolin-cli analyze or exiftool failed\n");
        return 1;
    }
    std::vector<double> cliWall, cliCpu, etWall, etCpu;
    for (int run = 0; run < Runs; ++run) {
        const Sample c = runProgram(analyze);
        const Sample e = runProgram(exiftool);
        if (c.exitCode != 0 || e.exitCode != 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        cliWall.push_back(c.wall);
        cliCpu.push_back(c.cpu);
        etWall.push_back(e.wall);
        etCpu.push_back(e.cpu);
    }
    const double cw = bench::Median(cliWall), cc = bench::Median(cliCpu);
    const double ew = bench::Median(etWall), ec = bench::Median(etCpu);
    std::printf("kartolin-cli analyze: wall %.3f s, CPU %.3f s\n", cw, cc);
    std::printf("exiftool -csv:        wall %.3f s, CPU %.3f s\n", ew, ec);
    std::printf("ratio: wall %.2f, CPU %.2f (goal: at most 1.30)\n", cw / ew, cc / ec);
    return 0;
}
