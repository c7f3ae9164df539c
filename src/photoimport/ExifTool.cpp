#include "photoimport/ExifTool.h"

#include "app/Paths.h"

namespace {

// The tags the import reads, in the order ExifTool prints them.
QStringList listedTags()
{
    return {QStringLiteral("-FileName"),     QStringLiteral("-DateTimeOriginal"), QStringLiteral("-GPSDateTime"),
            QStringLiteral("-GPSLatitude"),  QStringLiteral("-GPSLongitude"),     QStringLiteral("-GPSAltitude")};
}

} // namespace

CommandLine ExifToolCommand(const QStringList &arguments, const QString &outputFile)
{
    CommandLine command;
    command.program = ExifToolPath();
    command.arguments = arguments;
    command.outputFile = outputFile;
    return command;
}

QString ExifToolPathArgument(const QString &path)
{
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

QStringList ExifCsvFolderArguments(const QString &folder)
{
    return QStringList{QStringLiteral("-csv"), QStringLiteral("-SourceFile")} + listedTags()
           + QStringList{ExifToolPathArgument(folder)};
}

QStringList ExifCsvFileArguments(const QString &photo)
{
    return QStringList{QStringLiteral("-csv")} + listedTags() + QStringList{ExifToolPathArgument(photo)};
}

ProcessResult RunExifTool(const CommandLine &command, const QString &commandFileName, const QString &message,
                          std::optional<QPoint> overlayCentre)
{
    const QString file = UserWorkFile(QStringLiteral("Temp/") + commandFileName);
    if (!WriteCommandFile(file, command))
        return {};
    return overlayCentre ? RunBatchWithOverlayAt(file, *overlayCentre, message) : RunBatchWithOverlay(file, message);
}
