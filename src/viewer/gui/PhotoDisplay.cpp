#include "viewer/gui/PhotoDisplay.h"

#include "base/Paths.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

std::optional<QImage> LoadPhotoForDisplay(const QString &file, const QSize &box, int extraDegrees)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid())
        return std::nullopt;
    // The size the photo has once upright: a quarter turn in the EXIF orientation swaps its sides.
    const bool quarterTurn = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = quarterTurn ? stored.transposed() : stored;
    const bool turned = extraDegrees == 90 || extraDegrees == 270;
    QSize shown = turned ? upright.transposed() : upright;
    if (box.isValid() && !box.isEmpty() && (shown.width() > box.width() || shown.height() > box.height())) {
        shown.scale(box, Qt::KeepAspectRatio);
        // The reader scales the stored image before it turns it upright: ask for the stored orientation.
        QSize decode = turned ? shown.transposed() : shown;
        if (quarterTurn)
            decode.transpose();
        // JPEG decoders scale by 1/2, 1/4 and 1/8 while decoding at no cost; a size just below the panel's
        // (by at most a tenth) is taken as it is instead of decoding larger and resampling down.
        for (const int k : {8, 4, 2}) {
            const QSize direct((stored.width() + k - 1) / k, (stored.height() + k - 1) / k);
            if (direct.width() * 10 >= decode.width() * 9 && direct.height() * 10 >= decode.height() * 9) {
                decode = direct;
                break;
            }
        }
        reader.setScaledSize(decode.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (extraDegrees % 360 != 0)
        image = image.transformed(QTransform().rotate(extraDegrees), Qt::SmoothTransformation);
    return image;
}

QString DisplayFileOfPhoto(const QString &sourceFile, const QString &fileName)
{
    if (!fileName.isEmpty()) {
        const QString copy = UserWorkFile(QStringLiteral("Temp/TempPhoto/") + fileName);
        if (QFileInfo(copy).isFile())
            return copy;
    }
    return sourceFile;
}

QString PhotoNotOpenedMessage(const QString &sourceFile) { return sourceFile + QStringLiteral("は画像として開けません"); }
