#pragma once
// The one way the program writes a file: the new contents go to a temporary file in the target's own
// folder, every write, the flush to disk and the close are checked, and only then is the temporary file
// renamed over the target. A failure anywhere (a full disk, a file-size limit, a folder that cannot be
// written) leaves the old file as it was, removes the temporary file and returns the reason; the caller
// says so. A target that is a symbolic link gets its final file replaced, the link stays. The new file
// keeps the permissions of the file it replaces (a new one gets 0666 less the umask).

#include <QByteArray>
#include <QString>

// Whether commit() forces the data to disk before the rename. Work files that only this run reads, and
// reads at once, skip it: no outside program should wait for the disk on their account. Their writes and
// close are checked all the same.
enum class SyncToDisk { Yes, No };

// Writes a file piece by piece (a download, a copy) with the same guarantees; nothing is visible under
// the target's name before commit() succeeds. Dropping the writer without commit() removes the piece.
class CheckedFileWriter
{
public:
    explicit CheckedFileWriter(const QString &target, SyncToDisk sync = SyncToDisk::Yes);
    ~CheckedFileWriter();
    CheckedFileWriter(const CheckedFileWriter &) = delete;
    CheckedFileWriter &operator=(const CheckedFileWriter &) = delete;

    // Creates the temporary file; false with errorString() when the folder refuses it.
    bool open();
    // Appends the bytes, all of them or a failure.
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes to disk, closes and renames over the target. After a failure the target is unchanged.
    bool commit();
    // Gives the new file these permission bits (chmod's octal form) instead of the replaced file's.
    bool setMode(int mode);
    // Drops what was written; the target is unchanged.
    void cancel();

    // The target's path, and the reason of the first failure: the system's reason ("No space left on
    // device"), preceded by "<folder>: " when it concerns the folder rather than the file.
    QString fileName() const { return m_target; }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &what, int error);

    QString m_target;
    SyncToDisk m_sync;
    QString m_final;     // the file actually replaced (the target, or the file a link at it leads to)
    QByteArray m_temporary;
    int m_fd = -1;
    QString m_error;
};

// Writes the whole file at once through CheckedFileWriter; false with the reason in *error.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                    SyncToDisk sync = SyncToDisk::Yes);

// Copies a file's contents through CheckedFileWriter; the copy gets `mode` (chmod's octal form), or when it
// is -1 the source's permissions. False with the reason in *error.
bool CopyFileChecked(const QString &from, const QString &to, QString *error = nullptr, int mode = -1);

// Whether the two paths name the same file: the same path, or the same file reached through a symbolic
// link or a hard link (same device and inode). A path that does not exist is the same as none.
bool IsSameFile(const QString &a, const QString &b);

// The common message of a file that could not be written: "ファイルを書き込めません: " + path, and the reason
// on a line of its own when there is one.
QString CannotWriteFileMessage(const QString &path, const QString &reason = {});
