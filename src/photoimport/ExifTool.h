#pragma once
// Every ExifTool call is built here: the program (ExifToolPath), an argument list and, for listings, the
// file that receives standard output. The command is written as a one-line sh command file in this run's
// work folder (RunWorkFolder) and run behind the please-wait overlay. ExifTool inherits the program's
// environment, TZ included, so that it reads photo times in the same zone as the rest of the program.

#include "base/ProcessRunner.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

// ExifTool with the arguments; standard output goes to outputFile when it is not empty.
CommandLine ExifToolCommand(const QStringList &arguments, const QString &outputFile = {});

// A file or folder path as an ExifTool argument: ExifTool reads a word that begins with '-' as an option,
// so such a relative path gets "./" in front.
QString ExifToolPathArgument(const QString &path);

// The tag listing of the photos directly in a folder (not its sub-folders) as CSV; XMP sidecars are left out.
QStringList ExifCsvFolderArguments(const QString &folder);
// The tag listing of one photo as CSV.
QStringList ExifCsvFileArguments(const QString &photo);

struct ExifToolRun
{
    QString commandFile;
    bool started = false; // ExifTool ran to its end
    int exitCode = -1;    // ExifTool's exit status: 0 when every file was written or left unchanged
    QString error;        // why it could not run or what its exit status means; empty when ok()

    bool ok() const { return started && exitCode == 0; }
};

// Writes the command to RunWorkFile(commandFileName) and runs it, waiting, with the overlay
// showing the message (centred on the point when given; nothing is shown for an empty message).
// Listings judge the outcome by what ExifTool printed; writers look at the exit status too.
// A command without an output file may hand what ExifTool prints to `onOutputLine`, line by line.
ExifToolRun RunExifTool(const CommandLine &command, const QString &commandFileName, const QString &message,
                        std::optional<QPoint> overlayCentre = std::nullopt,
                        const OutputLineHandler &onOutputLine = {});
// The same, handing what ExifTool prints on standard output to `onOutput` as bytes, line by line.
ExifToolRun RunExifToolBytes(const CommandLine &command, const QString &commandFileName, const QString &message,
                             const OutputBytesHandler &onOutput);
// The error text of a non-zero exit status.
QString ExifToolStatusError(int exitCode);

// With -progress ExifTool prints "======== FILE [n/total]" as it takes each file in hand.
struct ExifToolProgress
{
    int done = 0;
    int total = 0;
};
inline const QString ExifToolProgressOption = QStringLiteral("-progress");
// The count of such a line; nothing for any other line.
std::optional<ExifToolProgress> ExifToolProgressLine(const QString &line);

// Follows the progress lines of a writing command: the overlay's progress bar (and the status bar's, which
// follows it) counts the files as ExifTool takes them in hand.
class ExifToolProgressDisplay
{
public:
    void line(const QString &text);

private:
    int m_shownTotal = 0;
};

// Runs a writing command with -progress: the overlay's progress bar (and the status bar's, which
// follows it) counts the files as ExifTool takes them in hand.
ExifToolRun RunExifToolWithProgress(const CommandLine &command, const QString &commandFileName,
                                    const QString &message);
