/*
 * Decides which photos ExifTool can write in place by asking ExifTool itself with -listwf and
 * caching the parsed extension set per ExifTool path. ParseWritableExtensions turns the output
 * lines into upper-case extensions, ExifToolWritableExtensions runs ExifTool once per path and
 * keeps a non-empty answer, and WritableInPlace checks a file's suffix against that set.
 * SidecarPathOf and IsQuickTimeVideo decide from the path alone.
 */
#include "photoimport/PhotoKinds.h"

#include "base/Paths.h"
#include "photoimport/ExifTool.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <algorithm>

QSet<QString> ParseWritableExtensions(const QStringList &lines)
{
    QSet<QString> extensions;
    // Only lines after the heading are read for words; the heading line itself contributes none.
    bool listing = false;
    for (const QString &line : lines) {
        if (!listing) {
            listing = line.trimmed().startsWith(QLatin1String("Writable file extensions"), Qt::CaseInsensitive);
            continue;
        }
        // SkipEmptyParts keeps runs of blanks from producing empty words.
        for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Extensions are short words of letters and digits; anything else is not part of the list.
            if (word.size() > 8 || !std::all_of(word.cbegin(), word.cend(), [](QChar c) {
                    // toLatin1() yields 0 for characters outside Latin-1, so they fail both letter
                    // ranges; "tif" is kept as "TIF", "JPEG," is dropped for its comma.
                    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.toLatin1() >= 'A' && c.toLatin1() <= 'Z')
                           || (c.toLatin1() >= 'a' && c.toLatin1() <= 'z');
                }))
                continue;
            extensions.insert(word.toUpper());
        }
    }
    return extensions;
}

QSet<QString> ExifToolWritableExtensions()
{
    // The lock is held across the ExifTool run, so callers arriving meanwhile wait and then find
    // the cached answer instead of starting a second run.
    static QMutex mutex;
    static QHash<QString, QSet<QString>> known; // by ExifTool path
    QMutexLocker lock(&mutex);
    const QString program = ExifToolPath();
    const auto found = known.constFind(program);
    if (found != known.constEnd())
        return *found;
    QStringList lines;
    const ExifToolRun run = RunExifTool(ExifToolCommand({QStringLiteral("-listwf")}), QStringLiteral("ListWritable.sh"),
                                        {}, std::nullopt, [&lines](const QString &line) {
                                            // At most 1000 output lines are collected; later lines
                                            // are ignored.
                                            if (lines.size() < 1000)
                                                lines << line;
                                        });
    const QSet<QString> extensions = run.ok() ? ParseWritableExtensions(lines) : QSet<QString>();
    // Only an answer is kept: a failed run is asked again next time.
    if (!extensions.isEmpty())
        known.insert(program, extensions);
    return extensions;
}

bool WritableInPlace(const QString &photo, const QSet<QString> &writable)
{
    // suffix() is the text after the last dot, so "a.tar.jpg" checks "JPG"; a name without a dot
    // checks "", which no listed extension matches.
    return writable.isEmpty() || writable.contains(QFileInfo(photo).suffix().toUpper());
}

bool WritableInPlace(const QString &photo) { return WritableInPlace(photo, ExifToolWritableExtensions()); }

QString SidecarPathOf(const QString &photo)
{
    const QFileInfo info(photo);
    // completeBaseName drops only the last extension: "/p/IMG.1.CR2" gives "/p/IMG.1.xmp".
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".xmp");
}

bool IsQuickTimeVideo(const QString &file)
{
    static const QSet<QString> videos{QStringLiteral("MP4"), QStringLiteral("MOV"), QStringLiteral("M4V"),
                                      QStringLiteral("QT"),  QStringLiteral("3GP"), QStringLiteral("3G2")};
    return videos.contains(QFileInfo(file).suffix().toUpper());
}
