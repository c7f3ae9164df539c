#pragma once
// The two recent-files lists of the main window: photo folders (kind "1") and GPX files (kind "2").
// Each is a small memory table with the fields Bunrui (the kind), FileName (the path) and Touch (time of
// the last use), kept newest first. They live in memory for the run and are stored between runs as JSON
// files in the user work folder.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct RecentFileRow
{
    QString Bunrui;
    QString FileName;
    QDateTime Touch;

    bool operator==(const RecentFileRow &) const = default;
};

class RecentFileList
{
public:
    explicit RecentFileList(QString bunrui) : m_bunrui(std::move(bunrui)) {}

    QString bunrui() const { return m_bunrui; }
    // Rows in descending order of Touch.
    const QList<RecentFileRow> &rows() const { return m_rows; }
    QStringList fileNames() const;
    bool isEmpty() const { return m_rows.isEmpty(); }
    void clear() { m_rows.clear(); }

    // Marks the path as used now: an existing row gets the new time, otherwise a row is added. The
    // touched row always becomes the first one, also when the clock gives the same time twice.
    void touch(const QString &path, const QDateTime &now = QDateTime::currentDateTime());

    // The menu rebuild: walks the rows newest first, drops every row whose path `exists` rejects, keeps
    // at most `maximum` of the others and drops everything after them. Returns the kept paths in order.
    QStringList prune(const std::function<bool(const QString &)> &exists, int maximum = MenuEntries);

    // JSON document of the table: field definitions and rows.
    QByteArray toJson() const;
    // Replaces the rows by those of the document. False (and the list left empty) when the text is
    // not such a document.
    bool fromJson(const QByteArray &json, QString *error = nullptr);

    // The file is replaced as a whole; false when it cannot be written.
    bool save(const QString &file, QString *error = nullptr) const;
    // A missing file leaves the list empty and is no error.
    bool load(const QString &file, QString *error = nullptr);

    static constexpr int MenuEntries = 10;

private:
    void sortNewestFirst();

    QString m_bunrui;
    QList<RecentFileRow> m_rows;
};

// The two lists of the run.
struct RecentFiles
{
    RecentFileList UsedPhotoFolderListMemoT{QStringLiteral("1")};
    RecentFileList UsedGpxFileListMemoT{QStringLiteral("2")};

    // The list of a kind ("1" photo folders, "2" GPX files); null for any other kind.
    RecentFileList *list(const QString &bunrui);
};

// File names in the user work folder.
inline const QString UsedPhotoFolderListFileName = QStringLiteral("UsedPhotoFolderList.Json");
inline const QString UsedGpxFileListFileName = QStringLiteral("UsedGpxFileLis.Json");

// Loads both lists from their files in the user work folder (each emptied first; a missing file leaves
// its list empty). Returns false when a file exists but cannot be read; that list stays empty.
bool ActionUsageHistoryToJsonToDB(RecentFiles &lists, QString *error = nullptr);
// Writes both lists to their files in the user work folder, replacing them.
bool ActionUsageHistoryDBToJson(const RecentFiles &lists, QString *error = nullptr);

// Menu caption of entry n: its number, a blank and the full path.
QString RecentEntryCaption(int n, const QString &path);
