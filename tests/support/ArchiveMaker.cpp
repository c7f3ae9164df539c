/*
 * Writes test archives through libarchive's write API. MakeArchive opens one writer for the whole
 * file, then for each item builds a fresh entry header, writes it and, for a regular file with
 * contents, its data. The writer is closed only after the last item. ThisSystemElfHead reads the
 * start of the running executable.
 */
#include "ArchiveMaker.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

bool MakeArchive(const QString &file, ArchiveFormat format, const QList<ArchiveItem> &items)
{
    // The deleter frees the writer on every return, including the early false ones after a failed
    // open, header or data write.
    std::unique_ptr<struct archive, int (*)(struct archive *)> writer(archive_write_new(), archive_write_free);
    if (format == ArchiveFormat::Zip) {
        archive_write_set_format_zip(writer.get());
    } else {
        // A tar.gz is a pax-restricted tar stream passed through the gzip filter; format and
        // filter are set before the file is opened.
        archive_write_set_format_pax_restricted(writer.get());
        archive_write_add_filter_gzip(writer.get());
    }
    if (archive_write_open_filename(writer.get(), QFile::encodeName(file).constData()) != ARCHIVE_OK)
        return false;
    for (const ArchiveItem &item : items) {
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry *)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), item.name.toUtf8().constData());
        archive_entry_set_perm(entry.get(), item.mode);
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (item.kind) {
        case ArchiveItem::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), item.data.size());
            break;
        case ArchiveItem::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            // Folders and symbolic links ignore item.mode: the permissions set at the top of the
            // loop are overwritten here.
            archive_entry_set_perm(entry.get(), 0755);
            break;
        case ArchiveItem::SymLink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink_utf8(entry.get(), item.linkTarget.toUtf8().constData());
            archive_entry_set_perm(entry.get(), 0777);
            break;
        case ArchiveItem::HardLink:
            // A hard link is a regular-file entry naming its target; no size is set and no data
            // follows, since only File items write data.
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink_utf8(entry.get(), item.linkTarget.toUtf8().constData());
            break;
        case ArchiveItem::Fifo:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            break;
        }
        // Results below ARCHIVE_WARN mean failed or fatal; a warning still counts as written.
        if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN)
            return false;
        if (item.kind == ArchiveItem::File && !item.data.isEmpty()
            && archive_write_data(writer.get(), item.data.constData(), item.data.size()) < 0)
            return false;
    }
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

QByteArray ThisSystemElfHead()
{
    QFile self(QStringLiteral("/proc/self/exe"));
    if (!self.open(QIODevice::ReadOnly))
        return {};
    // At most 4096 bytes: fewer when the executable is shorter, empty when it cannot be opened.
    return self.read(4096);
}
