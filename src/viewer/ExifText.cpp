#include "viewer/ExifText.h"

#include "app/Paths.h"
#include "photoimport/ExifTool.h"

#include <QFile>

ExifTextResult ActionExifToTextFile(const QString &photo)
{
    ExifTextResult result;
    const QString textFile = UserWorkFile(ExifTextFile);
    QFile::remove(textFile); // an old listing must never stand for this photo
    const ExifToolRun run = RunExifTool(ExifToolCommand({ExifToolPathArgument(photo)}, textFile), ExifTextCommandFile, {});
    if (!run.started) {
        result.error = run.error;
        return result;
    }
    QFile file(textFile);
    if (file.open(QIODevice::ReadOnly))
        result.text = QString::fromUtf8(file.readAll());
    return result;
}
