#pragma once
// Outside programs (ExifTool) run through command files: the caller describes the command
// as a program and an argument list, the runner writes it as the single line of a POSIX sh file in the
// user work folder (every word single-quoted, so no path or value can change what the command does),
// runs that file with /bin/sh without a terminal and waits for it. The file stays behind as the record
// of what ran, and running it again by hand does the same.
// While the program waits, the please-wait overlay is on screen and keeps painting; user input is held.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct CommandLine
{
    QString program;
    QStringList arguments;
    QString outputFile; // standard output is redirected here (" > ") when not empty
};

// 'text' with every single quote written as '\'' : one sh word whatever the text holds.
QString ShellQuote(const QString &text);
// The command as one sh line: quoted program, quoted arguments, and " > 'file'" when output is wanted.
QString CommandText(const CommandLine &command);
// Writes CommandText as the only line of the file (UTF-8); false when the file cannot be written.
bool WriteCommandFile(const QString &path, const CommandLine &command);
// The same for a file in this run's own work folder, which no other process writes and which is run at
// once: it is written whole or removed (never left half-written to be run), but not forced to disk first,
// which would make every outside program wait for the disk.
bool WriteRunCommandFile(const QString &path, const CommandLine &command);

struct ProcessResult
{
    bool started = false;
    int exitCode = -1; // -1 when the process could not be started or crashed
};

// Starts the program with the arguments (no shell), the program's environment and current folder,
// standard input empty; waits without time limit.
ProcessResult RunProcessAndWait(const QString &program, const QStringList &arguments);

// Where the outside programs write their messages (standard error): the program's own standard error
// (an empty name, the default), or a file for the children only (QProcess::nullDevice() drops them). The
// program's own standard error is never redirected.
void SetChildErrorOutput(const QString &file);
QString ChildErrorOutput();

class QProcess;

// Receives, while a program runs, each line it prints on standard output (without the line break).
using OutputLineHandler = std::function<void(const QString &line)>;
// The same as the bytes the program printed, line break included (the last piece may lack one), for output
// that goes on as data after some line.
using OutputBytesHandler = std::function<void(const QByteArray &line)>;

// A program started without waiting, so that work which does not need its result goes on meanwhile;
// wait() then waits for it as RunProcessAndWait does. Destroying a started one waits for it too, so no
// child is ever left running.
class BackgroundProcess
{
public:
    BackgroundProcess();
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess &) = delete;
    BackgroundProcess &operator=(const BackgroundProcess &) = delete;

    // Standard output goes to the handler line by line instead of being dropped; set before start().
    void setOutputLineHandler(OutputLineHandler handler);
    void setOutputBytesHandler(OutputBytesHandler handler);
    void start(const QString &program, const QStringList &arguments);
    ProcessResult wait();

private:
    void readOutputLines(bool flushAll);

    std::unique_ptr<QProcess> m_process;
    OutputBytesHandler m_onLine;
    QByteArray m_pending; // output after the last complete line
    bool m_failedToStart = false;
    std::optional<ProcessResult> m_result;
};

// Shows the overlay with the message (none when empty), lets it paint, runs the command file and
// closes the overlay again. A missing command file runs nothing (started == false).
ProcessResult RunBatchWithOverlay(const QString &commandFile, const QString &message);
// The same with the overlay centred on a screen point.
ProcessResult RunBatchWithOverlayAt(const QString &commandFile, const QPoint &centre, const QString &message);
// Either of them, handing each line the command prints on standard output to `onLine` while it runs
// (for commands whose output is not redirected to a file).
ProcessResult RunBatchWithOverlay(const QString &commandFile, const QString &message,
                                  std::optional<QPoint> centre, const OutputLineHandler &onLine);
ProcessResult RunBatchWithOverlay(const QString &commandFile, const QString &message,
                                  std::optional<QPoint> centre, const OutputBytesHandler &onLine);

// The please-wait overlay. The windows install the real one; without it these do nothing.
class ProcessingOverlay
{
public:
    virtual ~ProcessingOverlay() = default;
    virtual void showMessage(const QString &message, std::optional<QPoint> centre) = 0;
    virtual void closeOverlay() = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressValue(int value) = 0;
};

void SetProcessingOverlay(ProcessingOverlay *overlay); // not owned; nullptr removes it

void ShowProcessing(const QString &message);
void ShowProcessingAt(const QPoint &centre, const QString &message);
void CloseProcessing();
void SetProcessingProgressMaximum(int maximum);
void SetProcessingProgressValue(int value);
