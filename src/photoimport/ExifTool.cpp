/*
 * Builds ExifTool argument lists and runs each command through a command file behind the overlay,
 * turning the process outcome into an ExifToolRun. The folder and single-file listings share the
 * tag list from listedTags. runExifTool writes the command file, runs it and sorts the result into
 * a failed start, a missing program, or a finished run with or without an error status.
 * RunExifToolWithProgress adds -progress and feeds each printed line to an
 * ExifToolProgressDisplay, which moves the progress bar.
 */
#include "photoimport/ExifTool.h"

#include "base/Paths.h"

#include <QRegularExpression>

namespace {

// The tags the import reads, in the order ExifTool prints them. A video's capture time is its QuickTime
// CreateDate, which the QuickTime rule stores in UTC: with QuickTimeUTC ExifTool prints it in the local zone
// of its TZ, as photos' DateTimeOriginal is.
QStringList listedTags()
{
    // The first two words form the option pair "-api QuickTimeUTC"; the rest name the tags that
    // become the CSV columns.
    return {QStringLiteral("-api"),         QStringLiteral("QuickTimeUTC"),      QStringLiteral("-FileName"),
            QStringLiteral("-DateTimeOriginal"), QStringLiteral("-QuickTime:CreateDate"), QStringLiteral("-GPSDateTime"),
            QStringLiteral("-GPSLatitude"), QStringLiteral("-GPSLongitude"),     QStringLiteral("-GPSAltitude")};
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
    // "-photos" becomes "./-photos"; a path starting with '/' or any other character is left
    // unchanged.
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

QStringList ExifCsvFolderArguments(const QString &folder)
{
    // XMP sidecars beside the photos are the photos' metadata, not photos of their own.
    return QStringList{QStringLiteral("-csv"), QStringLiteral("-SourceFile")} + listedTags()
           + QStringList{QStringLiteral("--ext"), QStringLiteral("xmp"), ExifToolPathArgument(folder)};
}

QStringList ExifCsvFileArguments(const QString &photo)
{
    return QStringList{QStringLiteral("-csv")} + listedTags() + QStringList{ExifToolPathArgument(photo)};
}

namespace {

// One body serves both handler types, line text and raw bytes.
template <typename Handler>
ExifToolRun runExifTool(const CommandLine &command, const QString &commandFileName, const QString &message,
                        std::optional<QPoint> overlayCentre, const Handler &onOutput)
{
    ExifToolRun run;
    run.commandFile = RunWorkFile(commandFileName);
    // When the command file cannot be written, nothing runs: started stays false and exitCode
    // stays -1.
    if (!WriteRunCommandFile(run.commandFile, command)) {
        run.error = QStringLiteral("コマンドファイルを書き込めません: ") + run.commandFile;
        return run;
    }
    const ProcessResult process = RunBatchWithOverlay(run.commandFile, message, overlayCentre, onOutput);
    run.exitCode = process.exitCode;
    if (!process.started || process.exitCode < 0) {
        run.error = QStringLiteral("ExifToolを実行できませんでした");
    } else if (process.exitCode == 127) { // the shell's answer when it finds no such program
        run.error = QStringLiteral("ExifToolが見つかりません: ") + command.program;
    } else {
        // Any other exit status counts as a finished run, non-zero ones included, so listing
        // callers still read the output file.
        run.started = true;
        if (process.exitCode != 0)
            run.error = ExifToolStatusError(process.exitCode);
    }
    return run;
}

} // namespace

QString ExifToolStatusError(int exitCode)
{
    return QStringLiteral("ExifToolがエラーを報告しました（終了コード %1）").arg(exitCode);
}

ExifToolRun RunExifTool(const CommandLine &command, const QString &commandFileName, const QString &message,
                        std::optional<QPoint> overlayCentre, const OutputLineHandler &onOutputLine)
{
    return runExifTool(command, commandFileName, message, overlayCentre, onOutputLine);
}

ExifToolRun RunExifToolBytes(const CommandLine &command, const QString &commandFileName, const QString &message,
                             const OutputBytesHandler &onOutput)
{
    return runExifTool(command, commandFileName, message, std::nullopt, onOutput);
}

std::optional<ExifToolProgress> ExifToolProgressLine(const QString &line)
{
    // "======== ./a.jpg [3/10]" gives done 3 and total 10.
    static const QRegularExpression pattern(QStringLiteral("^======== .*\\[(\\d+)/(\\d+)\\]$"));
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    bool doneOk = false;
    bool totalOk = false;
    const ExifToolProgress progress{m.captured(1).toInt(&doneOk), m.captured(2).toInt(&totalOk)};
    // Rejects a zero total and a count above the total, so the bar's maximum is never zero and its
    // value never exceeds the maximum.
    if (!doneOk || !totalOk || progress.total <= 0 || progress.done < 0 || progress.done > progress.total)
        return std::nullopt;
    return progress;
}

void ExifToolProgressDisplay::line(const QString &text)
{
    const std::optional<ExifToolProgress> progress = ExifToolProgressLine(text);
    if (!progress)
        return;
    // The maximum is set only when the total changes, as when a later command reports a new file
    // count.
    if (progress->total != m_shownTotal) {
        m_shownTotal = progress->total;
        SetProcessingProgressMaximum(m_shownTotal);
    }
    SetProcessingProgressValue(progress->done);
}

ExifToolRun RunExifToolWithProgress(const CommandLine &command, const QString &commandFileName,
                                    const QString &message)
{
    CommandLine withProgress = command;
    // Prepended so that -progress comes before the command's own arguments.
    withProgress.arguments.prepend(ExifToolProgressOption);
    ExifToolProgressDisplay display;
    return RunExifTool(withProgress, commandFileName, message, std::nullopt,
                       [&display](const QString &line) { display.line(line); });
}
