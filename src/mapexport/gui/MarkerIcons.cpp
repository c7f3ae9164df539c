/*
 * Draws and keeps the marker icon images. MarkerIconImage reads a kept symbol from the Symbols
 * folder under the user work path and scales it. When no readable symbol is there, it draws a
 * coloured circle instead. StoreSymbol writes fetched bytes to that same path, but only after they
 * decode as an image.
 */
#include "mapexport/gui/MarkerIcons.h"

#include "base/CheckedWrite.h"
#include "base/Paths.h"

#include <QBuffer>
#include <QColor>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

QImage MarkerStandIn(const QString &iconFile, int size)
{
    // Sizes of zero or less become 1, so the image is never empty. A size of 1 gives a circle of
    // radius 0.5 with no rim.
    size = std::max(1, size);
    // This is a rolling hash of the file name kept within 0..359. For "ab": 'a' gives 97, then
    // 97*31+98 = 3105, and 3105 % 360 = 225.
    int hue = 0;
    for (const QChar c : iconFile)
        hue = (hue * 31 + c.unicode()) % 360;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsl(hue, 204, 128));
    painter.setPen(size > 4 ? QPen(Qt::white, 1) : Qt::NoPen);
    // The radius leaves 1 px for the rim. A size of 22 gives radius 10 around the centre (11, 11).
    const double r = std::max(0.5, size / 2.0 - 1);
    painter.drawEllipse(QPointF(size / 2.0, size / 2.0), r, r);
    return image;
}

QString SymbolCacheFile(const QString &iconFile)
{
    // fileName() keeps only the last path component, so any folders in iconFile never reach the
    // cache path.
    return UserWorkFile(QStringLiteral("Symbols/") + QFileInfo(iconFile).fileName());
}

QImage MarkerIconImage(const QString &iconFile, int size)
{
    QImageReader reader(SymbolCacheFile(iconFile));
    const QImage symbol = reader.read();
    if (symbol.isNull())
        return MarkerStandIn(iconFile, size);
    // KeepAspectRatio fits a symbol that is not square inside size×size.
    return symbol.scaled(std::max(1, size), std::max(1, size), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool StoreSymbol(const QString &iconFile, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The bytes are decoded only to reject data that is not an image. The original bytes, not a
    // re-encoded image, are what gets written.
    if (reader.read().isNull())
        return false;
    // Written through the same whole-or-nothing writer as the map files, without the text mark.
    return WriteWholeFile(SymbolCacheFile(iconFile), bytes);
}
