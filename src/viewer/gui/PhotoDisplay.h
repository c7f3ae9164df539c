#pragma once
// Reading a photo for the viewer: only as many pixels as the panel shows. QImageReader with a scaled size
// lets the JPEG decoder scale down while decoding (a 24-megapixel photo decodes at 1/4 or 1/8 of its size
// in a fraction of the full decode). The EXIF orientation is applied, so the photo shows upright.

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// The photo scaled to fit `box` with its aspect kept, upright, then turned by `extraDegrees` (0, 90, 180
// or 270, clockwise: the viewer's rotation commands, which never change the file). None when the file
// cannot be read as an image. An empty box decodes at the photo's own size.
std::optional<QImage> LoadPhotoForDisplay(const QString &file, const QSize &box, int extraDegrees = 0);

// The file the viewer shows for a photo: the copy in the user work folder's Temp/TempPhoto when there is
// one (by file name), else the photo itself.
QString DisplayFileOfPhoto(const QString &sourceFile, const QString &fileName);

// The message when a photo cannot be shown.
QString PhotoNotOpenedMessage(const QString &sourceFile);
