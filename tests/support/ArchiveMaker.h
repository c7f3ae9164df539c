#pragma once
// Builds ZIP and tar.gz archives entry by entry for the tests of the update commands, including entries
// no honest archive holds (absolute paths, "..", links leading outside, special files).

#include <QByteArray>
#include <QList>
#include <QString>

struct ArchiveItem
{
    enum Kind { File, Folder, SymLink, HardLink, Fifo };
    QString name;
    QByteArray data;  // file contents
    Kind kind = File;
    QString linkTarget; // for links
    int mode = 0644;
};

enum class ArchiveFormat { Zip, TarGz };

// Writes the archive; false when libarchive refuses.
bool MakeArchive(const QString &file, ArchiveFormat format, const QList<ArchiveItem> &items);

// The first bytes of the running test program: an ELF header of this system, enough for the format check.
QByteArray ThisSystemElfHead();
