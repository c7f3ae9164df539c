/*
 * Implements small stateless helpers: picking text between markers, version and colour texts, SQL
 * and ISO date-time texts, and listing or emptying folders. The colour functions convert between
 * Windows colour values, where red is the lowest byte, and RgbColor or "#RRGGBB" text. The folder
 * functions work directly on the file system through QDir and QDirIterator.
 */
#include "base/KartolinFunc.h"

#include "base/KartolinSettings.h"
#include "base/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString TextBetween(const QString &text, const QString &startMarker, const QString &endMarker, int startPosition)
{
    qsizetype begin = 0;
    if (!startMarker.isEmpty()) {
        if (startPosition <= 0)
            return {};
        // The 1-based position becomes a 0-based index. For "Ver: 1.2;" with markers "ver: " and
        // ";" at position 1: the start marker is at 0, so begin is 5 and the end is found at 8,
        // giving "1.2".
        const qsizetype at = text.indexOf(startMarker, startPosition - 1, Qt::CaseInsensitive);
        if (at < 0)
            return {};
        begin = at + startMarker.size();
    }
    if (endMarker.isEmpty())
        return text.mid(begin);
    const qsizetype end = text.indexOf(endMarker, begin, Qt::CaseInsensitive);
    if (end < 0)
        return {};
    return text.mid(begin, end - begin);
}

QString ProgramVersion(int major, int minor, int patch, int build)
{
    // %.3d pads to at least three digits: build 7 gives "007", while 1234 stays "1234".
    return QString::asprintf("%d.%d.%d.%.3d", major, minor, patch, build);
}

QString ProgramVersion()
{
    return ProgramVersion(KARTOLIN_VERSION_MAJOR, KARTOLIN_VERSION_MINOR, KARTOLIN_VERSION_PATCH,
                          KARTOLIN_VERSION_TWEAK);
}

RgbColor ColorFromWinInt(int winColor)
{
    // 0xFF8000 gives red 0x00, green 0x80, blue 0xFF.
    return RgbColor{winColor & 0xFF, (winColor >> 8) & 0xFF, (winColor >> 16) & 0xFF};
}

int ColorToWinInt(const RgbColor &color)
{
    // Each component is expected in 0..255, so that it stays inside its own byte.
    return color.red | (color.green << 8) | (color.blue << 16);
}

QString ColorToHtml(int winColor)
{
    // 0x0080FF gives "#FF8000": the lowest byte is printed first, as red.
    return QString::asprintf("#%.2X%.2X%.2X", winColor & 0xFF, (winColor >> 8) & 0xFF, (winColor >> 16) & 0xFF);
}

QString ColorToHtml(const RgbColor &color)
{
    return ColorToHtml(ColorToWinInt(color));
}

QString SqlDateTimeText(const QDateTime &dateTime)
{
    // HH is the 24-hour clock, so 15:04 stays "15:04" rather than "03:04".
    return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString SqlDateTime(const QDateTime &dateTime)
{
    return QStringLiteral("datetime('") + SqlDateTimeText(dateTime) + QStringLiteral("')");
}

QString IsoUtcText(const QDateTime &utc)
{
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

bool DeleteFolderFiles(const QString &folder)
{
    bool allDeleted = true;
    // Symbolic links count as files and are removed themselves; linked folders are not entered.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        allDeleted = QFile::remove(it.next()) && allDeleted;
    return allDeleted;
}

QString ListFolderFiles(const QString &folder)
{
    QString text;
    // Only the folder's direct files, hidden and system ones included. A missing or empty folder
    // gives empty text.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names)
        text += name + QLatin1Char('\n');
    return text;
}

QString SpecialFolderPath(SpecialFolder folder)
{
    switch (folder) {
    case SpecialFolder::Desktop:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case SpecialFolder::Documents:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case SpecialFolder::Pictures:
        return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    }
    // Reached only for a value outside the enum's three members.
    return {};
}
