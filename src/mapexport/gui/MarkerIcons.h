#pragma once
// Images of the GSI map-symbol marker icons for the map window's buttons and previews. A symbol fetched
// once is kept in the user work folder ("Symbols"); until then, or when the service is unreachable, a
// plain stand-in of the requested size is drawn, so the window never shows a broken image.

#include <QImage>
#include <QString>

// The stand-in: a filled circle whose colour follows the icon file name, with a white rim.
QImage MarkerStandIn(const QString &iconFile, int size);
// The kept symbol scaled to size, or the stand-in.
QImage MarkerIconImage(const QString &iconFile, int size);
// Where a fetched symbol is kept: <user work folder>/Symbols/<file>.
QString SymbolCacheFile(const QString &iconFile);
// Keeps fetched bytes when they are a readable image; false otherwise (nothing is written then).
bool StoreSymbol(const QString &iconFile, const QByteArray &bytes);
