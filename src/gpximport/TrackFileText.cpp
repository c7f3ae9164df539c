/*
 * Reads the KML entry out of a KMZ (ZIP) archive with libarchive, and strips track points that
 * have no time from GPX text. UnpackKmz goes over the archive twice. First kmlEntryIndex scans the
 * headers to pick the entry and to enforce the entry limit. Then a fresh reader skips to that
 * entry and streams its data into a CheckedFileWriter, counting the bytes as it goes.
 * WithoutUntimedTrackPoints works on raw bytes by string search rather than by XML parsing.
 * DropUntimedTrackPoints reads a file, runs it through that, and rewrites the file only when
 * something was dropped.
 */
#include "gpximport/TrackFileText.h"

#include "base/CheckedWrite.h"

#include <archive.h>
#include <archive_entry.h>

#include <QFile>

namespace {

// Owns one libarchive read handle, which is created with the object and freed in the destructor;
// copying is deleted so the handle is freed once.
struct ArchiveReader
{
    archive *a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader() = default;

    bool open(const QString &file)
    {
        archive_read_support_format_zip(a);
        archive_read_support_filter_none(a);
        // Only the ZIP format with no compression filter is enabled, so other archive types fail
        // to open; the name goes through the platform's file-name encoding and is read in 64 KiB
        // blocks.
        return archive_read_open_filename(a, QFile::encodeName(file).constData(), 64 * 1024) == ARCHIVE_OK;
    }
    QString error() const
    {
        const char *text = archive_error_string(a);
        // When libarchive has no message, for example because the format was not recognised, the
        // fixed text is returned instead.
        return text ? QString::fromUtf8(text) : QStringLiteral("not a ZIP archive");
    }
};

// Prefers the UTF-8 path name, falls back to the raw name decoded as local 8-bit, and gives an
// empty string when the entry has neither.
QString entryName(archive_entry *entry)
{
    const char *utf8 = archive_entry_pathname_utf8(entry);
    if (utf8)
        return QString::fromUtf8(utf8);
    const char *name = archive_entry_pathname(entry);
    return name ? QString::fromLocal8Bit(name) : QString();
}

// Which entry (by its number in the archive) holds the KML: "doc.kml" at the top, else the first ".kml".
// -1 when none; -2 with *error when the archive cannot be read or lists too many entries.
int kmlEntryIndex(const QString &kmz, int maxEntries, QString *error)
{
    ArchiveReader reader;
    if (!reader.open(kmz)) {
        *error = KmzUnreadableMessage.arg(reader.error());
        return -2;
    }
    int first = -1;
    archive_entry *entry = nullptr;
    for (int index = 0;; ++index) {
        const int status = archive_read_next_header(reader.a, &entry);
        if (status == ARCHIVE_EOF)
            return first;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            *error = KmzUnreadableMessage.arg(reader.error());
            return -2;
        }
        // The limit is checked after a header is read, so exactly maxEntries entries pass; with
        // 10000, the 10001st header (index 10000) ends the scan.
        if (index >= maxEntries) {
            *error = KmzUnreadableMessage.arg(QStringLiteral("more than %1 entries").arg(maxEntries));
            return -2;
        }
        // Entries that are not regular files are skipped but still counted, so the indexes match
        // the header order that UnpackKmz replays.
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        QString name = entryName(entry);
        // Repeated leading "./" are removed, so "././doc.kml" becomes "doc.kml"; "a/doc.kml" never
        // equals "doc.kml" and only counts as a plain ".kml".
        while (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        // A top-level doc.kml wins at once, even when another ".kml" entry came before it.
        if (name.compare(QLatin1String("doc.kml"), Qt::CaseInsensitive) == 0)
            return index;
        if (first < 0 && name.endsWith(QLatin1String(".kml"), Qt::CaseInsensitive))
            first = index;
    }
}

} // namespace

QString UnpackKmz(const QString &kmz, const QString &outputKml, qint64 maxBytes, int maxEntries)
{
    QString error;
    // -2 carries its message in error; -1 means the archive was read but holds no KML entry.
    const int wanted = kmlEntryIndex(kmz, maxEntries, &error);
    if (wanted == -2)
        return error;
    if (wanted < 0)
        return KmzWithoutKmlMessage;

    // The scan has used up the first reader, so a second one is opened and the first `wanted`
    // headers are read again to reach the chosen entry.
    ArchiveReader reader;
    if (!reader.open(kmz))
        return KmzUnreadableMessage.arg(reader.error());
    archive_entry *entry = nullptr;
    for (int index = 0; index < wanted; ++index)
        if (archive_read_next_header(reader.a, &entry) != ARCHIVE_OK)
            return KmzUnreadableMessage.arg(reader.error());
    if (archive_read_next_header(reader.a, &entry) != ARCHIVE_OK)
        return KmzUnreadableMessage.arg(reader.error());

    // The size is counted from the data itself, not from what the header claims.
    CheckedFileWriter out(outputKml, SyncToDisk::No);
    if (!out.open())
        return CannotWriteFileMessage(outputKml, out.errorString());
    qint64 total = 0;
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(reader.a, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0)
            return KmzUnreadableMessage.arg(reader.error());
        total += n;
        // The count is checked before writing, so at most maxBytes bytes reach the file; the
        // message gives the limit in whole MB, so 536870912 shows as 512.
        if (total > maxBytes)
            return InputTooLargeMessage.arg(maxBytes / (1024 * 1024));
        if (!out.write(buffer, n))
            return CannotWriteFileMessage(outputKml, out.errorString());
    }
    // An empty string is the success result, returned only after commit succeeds.
    if (!out.commit())
        return CannotWriteFileMessage(outputKml, out.errorString());
    return {};
}

QByteArray WithoutUntimedTrackPoints(const QByteArray &text, int *dropped)
{
    // GPSBabel writes each point as "<trkpt lat=.. lon=..>" ... "</trkpt>" or "<trkpt lat=.. lon=../>", its
    // texts escaped, so a "<time>" inside a point is its time element.
    QByteArray kept;
    *dropped = 0;
    // `copied` marks how much of text is already in kept or skipped; `at` is where the search for
    // the next "<trkpt" resumes.
    qsizetype copied = 0;
    qsizetype at = 0;
    while ((at = text.indexOf("<trkpt", at)) >= 0) {
        const qsizetype tagEnd = text.indexOf('>', at);
        // An unterminated tag ends the scan, and the rest of the text is kept as it is.
        if (tagEnd < 0)
            break;
        qsizetype end = tagEnd + 1;
        // A '/' just before the '>' marks "<trkpt .../>" with no body; otherwise the point runs to
        // the next "</trkpt>", whose 8 characters are included in end.
        if (text.at(tagEnd - 1) != '/') {
            const qsizetype close = text.indexOf("</trkpt>", tagEnd);
            if (close < 0)
                break;
            end = close + 8;
        }
        const qsizetype time = text.indexOf("<time>", tagEnd);
        // A "<time>" found past end belongs to a later point, so it does not count for this one.
        if (time < 0 || time > end) {
            // The point goes together with the blanks that indent it and its line break.
            qsizetype from = at;
            // Example: "  <trkpt lat=1 lon=2/>\n" with no time. `from` backs up over the two
            // blanks, kept gets the text before them, and copied moves past the tag and its '\n',
            // so the whole line goes. Backing up never passes copied.
            while (from > copied && (text.at(from - 1) == ' ' || text.at(from - 1) == '\t'))
                --from;
            // The buffer is reserved only at the first drop.
            if (kept.isEmpty())
                kept.reserve(text.size());
            kept.append(text.constData() + copied, from - copied);
            copied = end;
            if (copied < text.size() && text.at(copied) == '\n')
                ++copied;
            ++*dropped;
        }
        at = end;
    }
    // When nothing was dropped the input is returned unchanged and kept is not used.
    if (*dropped == 0)
        return text;
    kept.append(text.constData() + copied, text.size() - copied);
    return kept;
}

// Returns -1 on a read or write failure, or 0 when no points were dropped, in which case the file
// is left unwritten.
int DropUntimedTrackPoints(const QString &gpx, QString *error)
{
    QFile in(gpx);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return -1;
    }
    const QByteArray text = in.readAll();
    in.close();
    int dropped = 0;
    const QByteArray kept = WithoutUntimedTrackPoints(text, &dropped);
    if (dropped == 0)
        return 0;
    QString writeError;
    if (!WriteWholeFile(gpx, kept, &writeError, SyncToDisk::No)) {
        *error = CannotWriteFileMessage(gpx, writeError);
        return -1;
    }
    return dropped;
}
