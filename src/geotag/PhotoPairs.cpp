#include "geotag/PhotoPairs.h"

#include "db/KartolinDB.h"

#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>

AnalysisCounts PairedExtraFiles(const TKartolinDB &db)
{
    AnalysisCounts extra;
    // Only files whose capture time another file shares can be one of a pair: SQLite finds those times, so
    // that a folder without pairs (most of them) costs one grouping instead of a pass over every file.
    QSqlQuery q = db.query(QStringLiteral(
        "select Exif.SourceFile, Exif.DateTimeOriginal, Inquiry.ToBe from Inquiry "
        "join Exif on Exif.ID = Inquiry.ExifID "
        "where Exif.DateTimeOriginal in (select e.DateTimeOriginal from Inquiry i join Exif e on e.ID = i.ExifID "
        "where e.DateTimeOriginal is not null group by e.DateTimeOriginal having count(*) > 1) "
        "order by Exif.ID"));
    if (!q.exec())
        return extra;
    // One shot: the folder, the name without its extension (as the file system spells it) and the capture
    // time. A file without a capture time pairs with nothing.
    QHash<QString, int> seen;
    while (q.next()) {
        if (q.value(1).isNull())
            continue;
        const QFileInfo file(q.value(0).toString());
        const QString shot = file.path() + QLatin1Char('/') + file.completeBaseName() + QLatin1Char('\n')
                             + q.value(1).toString();
        if (seen[shot]++ == 0)
            continue;
        ++extra.photos;
        const int toBe = q.value(2).toInt();
        if (toBe == 1)
            ++extra.interpolated;
        else if (toBe == 2)
            ++extra.nearest;
    }
    return extra;
}

AnalysisCounts CountPairsOnce(const AnalysisCounts &counts, const AnalysisCounts &extra)
{
    AnalysisCounts once = counts;
    once.photos -= extra.photos;
    once.interpolated -= extra.interpolated;
    once.nearest -= extra.nearest;
    return once;
}
