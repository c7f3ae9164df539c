// Benchmark of showing the next photo in the viewer: a 24-megapixel JPEG decoded at panel size with its
// EXIF orientation, and its full ExifTool text (goal: both together under 150 ms median).
// Usage: bench_viewer

#include "base/Paths.h"
#include "viewer/ExifText.h"
#include "viewer/gui/PhotoDisplay.h"

#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Nine runs make each median the fifth-smallest figure.
constexpr int Runs = 9;

// Counts CPU time of the calling thread only, in milliseconds, so work in other threads or in the
// ExifTool process is left out.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir programFolder;
    QTemporaryDir photos;
    SetProgramFolder(programFolder.path());
    QDir().mkpath(UserWorkFile(QStringLiteral("Temp")));

    // A 6000x4000 photo with detail everywhere (a plain fill would decode unrealistically fast).
    QImage image(6000, 4000, QImage::Format_RGB32);
    // Each channel mixes x and y so that no region is uniform; pixel (10, 2) gets red 72, green 8
    // and blue (10 ^ 2) * 13 = 104.
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 255, (y * 3 + x / 5) & 255, ((x ^ y) * 13) & 255);
    }
    const QString file = photos.filePath(QStringLiteral("IMG_24MP.JPG"));
    if (!image.save(file, "JPG", 90)) {
        std::fprintf(stderr, "could not write the photo\n");
        return 1;
    }
    const QSize panel(800, 600);
    std::vector<double> decode, decodeCpu, text, full, both;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMs();
        // The decode times are recorded before the result is checked; an empty result ends the
        // benchmark with status 1.
        const std::optional<QImage> shown = LoadPhotoForDisplay(file, panel);
        decode.push_back(t.nsecsElapsed() / 1e6);
        decodeCpu.push_back(threadCpuMs() - cpu);
        if (!shown) {
            std::fprintf(stderr, "the photo did not decode\n");
            return 1;
        }
        t.restart();
        const ExifTextResult exif = ActionExifToTextFile(file);
        text.push_back(t.nsecsElapsed() / 1e6);
        // Either an error text or an empty text counts as a failed ExifTool call.
        if (!exif.error.isEmpty() || exif.text.isEmpty()) {
            std::fprintf(stderr, "ExifTool: %s\n", qPrintable(exif.error));
            return 1;
        }
        // The combined figure is the median of per-run sums, not the sum of the two medians.
        both.push_back(decode.back() + text.back());
        t.restart();
        // The full-size decode is timed after the combined figure is taken, so it never enters the
        // goal figure.
        QImageReader(file).read(); // the full decode, for comparison
        full.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("next photo in the viewer (6000x4000 JPEG, panel %dx%d), medians of %d runs:\n", panel.width(),
                panel.height(), Runs);
    std::printf("  decode at panel size: %.1f ms, processor time %.1f ms (full-size decode: %.1f ms)\n",
                bench::Median(decode), bench::Median(decodeCpu), bench::Median(full));
    std::printf("  ExifTool text:        %.1f ms\n", bench::Median(text));
    std::printf("  image and metadata:   %.1f ms (goal: under 150 ms)\n", bench::Median(both));
    return 0;
}
