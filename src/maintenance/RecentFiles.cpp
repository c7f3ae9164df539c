/*
 * Keeps each recent-files list as rows of kind, path and time, held newest first by a stable sort
 * after every change, and converts them to and from a JSON document made of a field list and rows.
 * touch stamps a row strictly later than every other row so that it leads, and prune trims the
 * list for the menu. load and fromJson empty the list before reading, so any failure leaves it
 * empty. The two free Action functions pass both lists of a RecentFiles through their files in the
 * user work folder.
 */
#include "maintenance/RecentFiles.h"

#include "base/CheckedWrite.h"
#include "base/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString FieldBunrui = QStringLiteral("Bunrui");
const QString FieldFileName = QStringLiteral("FileName");
const QString FieldTouch = QStringLiteral("Touch");

// One entry of the document's field list. A size of 0 or less leaves the "size" key out, as for
// the Touch field.
QJsonObject fieldDefinition(const QString &name, const QString &type, int size)
{
    QJsonObject f{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
    if (size > 0)
        f.insert(QStringLiteral("size"), size);
    return f;
}

} // namespace

QStringList RecentFileList::fileNames() const
{
    QStringList names;
    for (const RecentFileRow &row : m_rows)
        names.append(row.FileName);
    return names;
}

void RecentFileList::touch(const QString &path, const QDateTime &now)
{
    // Newest time among the other rows: the touched row must come after it even when the clock
    // gives the same millisecond twice or was set back.
    QDateTime newestOther;
    for (const RecentFileRow &row : std::as_const(m_rows)) {
        if (row.FileName != path && (!newestOther.isValid() || row.Touch > newestOther))
            newestOther = row.Touch;
    }
    // Example: another row at 10:00:00.000 and now also at 10:00:00.000, or earlier, gives
    // 10:00:00.001, while a now of 10:00:05 is used as it is. The touched row's own old time plays
    // no part; only being ahead of the other rows does.
    const QDateTime touch = (newestOther.isValid() && now <= newestOther) ? newestOther.addMSecs(1) : now;

    // Paths are compared exactly, so the same folder written two ways gives two rows. A new row
    // takes this list's own kind.
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const RecentFileRow &r) { return r.FileName == path; });
    if (it != m_rows.end())
        it->Touch = touch;
    else
        m_rows.append({m_bunrui, path, touch});
    // The stable sort keeps rows with equal times in their current order. The touched row is
    // strictly newest, so it always goes first.
    sortNewestFirst();
}

QStringList RecentFileList::prune(const std::function<bool(const QString &)> &exists, int maximum)
{
    QList<RecentFileRow> kept;
    for (const RecentFileRow &row : std::as_const(m_rows)) {
        // With a maximum of 0 or less nothing is kept. Rows after the limit are never passed to
        // exists.
        if (kept.size() >= maximum)
            break;
        if (exists(row.FileName))
            kept.append(row);
    }
    m_rows = kept;
    return fileNames();
}

void RecentFileList::sortNewestFirst()
{
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const RecentFileRow &a, const RecentFileRow &b) { return a.Touch > b.Touch; });
}

QByteArray RecentFileList::toJson() const
{
    // Touch is written with milliseconds so that the +1 ms stamps made by touch survive a save and
    // load, and the order stays the same.
    QJsonArray fields{fieldDefinition(FieldBunrui, QStringLiteral("string"), 255),
                      fieldDefinition(FieldFileName, QStringLiteral("string"), 255),
                      fieldDefinition(FieldTouch, QStringLiteral("datetime"), 0)};
    QJsonArray rows;
    for (const RecentFileRow &row : m_rows) {
        rows.append(QJsonObject{{FieldBunrui, row.Bunrui},
                                {FieldFileName, row.FileName},
                                {FieldTouch, row.Touch.toString(Qt::ISODateWithMs)}});
    }
    const QJsonObject doc{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

bool RecentFileList::fromJson(const QByteArray &json, QString *error)
{
    // The rows are emptied first, so every false return below leaves the list empty.
    m_rows.clear();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject() || !doc.object().value(QStringLiteral("rows")).isArray()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                   : QStringLiteral("no rows in the document");
        return false;
    }
    QList<RecentFileRow> rows;
    // A row that is not an object reads as an empty object and so fails the check below. One bad
    // row rejects the whole document.
    for (const QJsonValue &v : doc.object().value(QStringLiteral("rows")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString fileName = o.value(FieldFileName).toString();
        const QDateTime touch = QDateTime::fromString(o.value(FieldTouch).toString(), Qt::ISODateWithMs);
        if (fileName.isEmpty() || !touch.isValid()) {
            if (error)
                *error = QStringLiteral("a row without path or time");
            return false;
        }
        // A row without Bunrui takes this list's kind. Times come back as local time, the same
        // kind of time that touch gets by default.
        rows.append({o.value(FieldBunrui).toString(m_bunrui), fileName, touch.toLocalTime()});
    }
    m_rows = rows;
    // The stored order is not relied on; the rows are sorted again by time.
    sortNewestFirst();
    return true;
}

bool RecentFileList::save(const QString &file, QString *error) const
{
    QString why;
    if (WriteWholeFile(file, toJson(), &why))
        return true;
    if (error)
        *error = CannotWriteFileMessage(file, why);
    return false;
}

bool RecentFileList::load(const QString &file, QString *error)
{
    m_rows.clear();
    // A missing file is the first-run case: the list stays empty, the call succeeds and the error
    // text is left unchanged.
    if (!QFileInfo::exists(file))
        return true;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    return fromJson(in.readAll(), error);
}

// Matches the kind against each list's own kind text, so the answer follows the "1" and "2" given
// to the members.
RecentFileList *RecentFiles::list(const QString &bunrui)
{
    if (bunrui == UsedPhotoFolderListMemoT.bunrui())
        return &UsedPhotoFolderListMemoT;
    if (bunrui == UsedGpxFileListMemoT.bunrui())
        return &UsedGpxFileListMemoT;
    return nullptr;
}

bool ActionUsageHistoryToJsonToDB(RecentFiles &lists, QString *error)
{
    // Both are read even when the first fails, so that one damaged file costs only its own list.
    const bool photos = lists.UsedPhotoFolderListMemoT.load(UserWorkFile(UsedPhotoFolderListFileName), error);
    // Both loads write into the same error text. When both fail, the second message replaces the
    // first; when only the first fails, its message stays.
    const bool gpx = lists.UsedGpxFileListMemoT.load(UserWorkFile(UsedGpxFileListFileName), error);
    return photos && gpx;
}

bool ActionUsageHistoryDBToJson(const RecentFiles &lists, QString *error)
{
    // The second list is written even when the first save fails, as in loading, and the error text
    // is shared in the same way.
    const bool photos = lists.UsedPhotoFolderListMemoT.save(UserWorkFile(UsedPhotoFolderListFileName), error);
    const bool gpx = lists.UsedGpxFileListMemoT.save(UserWorkFile(UsedGpxFileListFileName), error);
    return photos && gpx;
}

QString RecentEntryCaption(int n, const QString &path)
{
    // Example: 3 and /home/u/a.gpx give "3 /home/u/a.gpx".
    return QString::number(n) + QLatin1Char(' ') + path;
}
