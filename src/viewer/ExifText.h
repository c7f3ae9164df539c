#pragma once
// The full metadata text of one photo as ExifTool prints it, for the viewer's text pane.

#include <QString>

#include <optional>

// The command file and the text file in the user work folder's Temp folder.
inline const QString ExifTextCommandFile = QStringLiteral("ExifToTxt.sh");
inline const QString ExifTextFile = QStringLiteral("Temp/tempExif.txt");

// Runs ExifTool on the photo (no overlay) and returns its text (UTF-8); the reason when ExifTool could not
// run. The text file stays in the Temp folder, where the viewer's "&Exif" command opens it.
struct ExifTextResult
{
    QString text;
    QString error; // empty when ExifTool ran
};
ExifTextResult ActionExifToTextFile(const QString &photo);
