/*
 * Runs outside programs and feeds back their output and result. runBatch shows the overlay, runs a
 * command file through /bin/sh in a BackgroundProcess, and closes the overlay again.
 * BackgroundProcess wraps a QProcess: it hands standard output to a handler in whole-line pieces
 * and keeps the first result it computes. Two module globals are set by the Set functions and read
 * later: the overlay pointer, used by every overlay call, and the child error file, read at each
 * start(). A handler must be set before start(), and start() must come before wait().
 */
#include "base/ProcessRunner.h"

#include "base/CheckedWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// Not owned; every use checks for null, so without an overlay the overlay calls do nothing.
ProcessingOverlay *g_overlay = nullptr;
// Empty means children share this program's standard error; read at each start(), so a change
// affects only later starts.
QString g_childErrorOutput;

ProcessResult runBatch(const QString &commandFile, const QString &message, std::optional<QPoint> centre,
                       const OutputBytesHandler &onLine = {})
{
    // The overlay is shown only when there is both a message and an overlay.
    if (!message.isEmpty() && g_overlay)
        g_overlay->showMessage(message, centre);
    ProcessResult result;
    // For a missing command file the default result is kept (started false, exitCode -1), but the
    // overlay is still closed below.
    if (QFileInfo(commandFile).isFile()) {
        // Let the overlay paint before the wait begins.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        BackgroundProcess process;
        if (onLine)
            process.setOutputBytesHandler(onLine);
        // The file is handed to sh as an argument, so it needs no execute permission.
        process.start(QStringLiteral("/bin/sh"), {commandFile});
        result = process.wait();
    }
    CloseProcessing();
    return result;
}

// A line of output as text: UTF-8 without its line break (LF or CR LF).
OutputBytesHandler textLines(const OutputLineHandler &onLine)
{
    if (!onLine)
        return {};
    // The lambda holds its own copy of onLine, so it stays valid after the caller's handler is
    // gone.
    return [onLine](const QByteArray &bytes) {
        QByteArray line = bytes;
        // LF is removed first, then CR, so "abc\r\n" becomes "abc"; a final piece without a line
        // break loses only a trailing CR.
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        onLine(QString::fromUtf8(line));
    };
}

} // namespace

QString ShellQuote(const QString &text)
{
    QString quoted = text;
    // Example: it's becomes 'it'\''s', which sh reads back as the single word it's.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString CommandText(const CommandLine &command)
{
    QString line = ShellQuote(command.program);
    for (const QString &arg : command.arguments)
        line += QLatin1Char(' ') + ShellQuote(arg);
    if (!command.outputFile.isEmpty())
        line += QStringLiteral(" > ") + ShellQuote(command.outputFile);
    return line;
}

bool WriteCommandFile(const QString &path, const CommandLine &command)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return WriteWholeFile(path, (CommandText(command) + QLatin1Char('\n')).toUtf8());
}

bool WriteRunCommandFile(const QString &path, const CommandLine &command)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return WriteWholeFile(path, (CommandText(command) + QLatin1Char('\n')).toUtf8(), nullptr, SyncToDisk::No);
}

ProcessResult RunProcessAndWait(const QString &program, const QStringList &arguments)
{
    BackgroundProcess process;
    process.start(program, arguments);
    return process.wait();
}

BackgroundProcess::BackgroundProcess() : m_process(std::make_unique<QProcess>()) {}

BackgroundProcess::~BackgroundProcess()
{
    // Waiting here keeps the child from outliving this object; if wait() already ran, the cached
    // result makes this a no-op.
    if (m_process->state() != QProcess::NotRunning)
        wait();
}

// Stored as a bytes handler, so only one kind of handler exists; an empty handler stays empty and
// output is dropped.
void BackgroundProcess::setOutputLineHandler(OutputLineHandler handler) { m_onLine = textLines(handler); }

void BackgroundProcess::setOutputBytesHandler(OutputBytesHandler handler) { m_onLine = std::move(handler); }

void BackgroundProcess::readOutputLines(bool flushAll)
{
    m_pending += m_process->readAllStandardOutput();
    qsizetype start = 0;
    qsizetype end;
    // Each complete line, including its '\n', goes to the handler; the rest stays pending.
    // Example: "a\nb" passes "a\n" and keeps "b".
    while ((end = m_pending.indexOf('\n', start)) >= 0) {
        m_onLine(m_pending.mid(start, end + 1 - start));
        start = end + 1;
    }
    m_pending.remove(0, start);
    // At the end, the last piece without a line break is handed over too.
    if (flushAll && !m_pending.isEmpty()) {
        m_onLine(m_pending);
        m_pending.clear();
    }
}

void BackgroundProcess::start(const QString &program, const QStringList &arguments)
{
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    // Standard input is the null device, so a child that reads input gets end of file instead of
    // blocking.
    m_process->setStandardInputFile(QProcess::nullDevice());
    if (g_childErrorOutput.isEmpty()) {
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    } else {
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // Append mode, so the output of successive children collects in one file.
        m_process->setStandardErrorFile(g_childErrorOutput, QIODevice::Append);
    }
    // The output route is fixed here, which is why a handler set after start() has no effect.
    if (m_onLine) {
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                         [this] { readOutputLines(false); });
    } else {
        m_process->setStandardOutputFile(QProcess::nullDevice());
    }
    // A failed start is recorded so that wait() does not enter an event loop that nothing would
    // end.
    QObject::connect(m_process.get(), &QProcess::errorOccurred, m_process.get(), [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            m_failedToStart = true;
    });
    m_process->start();
}

ProcessResult BackgroundProcess::wait()
{
    if (m_result)
        return *m_result;
    if (!m_failedToStart && m_process->state() != QProcess::NotRunning) {
        // Window messages other than user input go on (the overlay keeps painting) while the
        // program waits, without any time limit.
        QEventLoop loop;
        QObject::connect(m_process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
        // When a start fails, finished is not emitted, so a failed start must also end the loop.
        QObject::connect(m_process.get(), &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                loop.quit();
        });
        // Checked again because the process may have stopped before the connections were made;
        // exec() would then never return.
        if (m_process->state() != QProcess::NotRunning)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_onLine && !m_failedToStart)
        readOutputLines(true);
    ProcessResult result;
    if (!m_failedToStart && m_process->error() != QProcess::FailedToStart) {
        result.started = true;
        // A crash gives -1 rather than a meaningless exit code.
        result.exitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    }
    m_result = result;
    return result;
}

ProcessResult RunBatchWithOverlay(const QString &commandFile, const QString &message)
{
    return runBatch(commandFile, message, std::nullopt);
}

ProcessResult RunBatchWithOverlayAt(const QString &commandFile, const QPoint &centre, const QString &message)
{
    return runBatch(commandFile, message, centre);
}

ProcessResult RunBatchWithOverlay(const QString &commandFile, const QString &message, std::optional<QPoint> centre,
                                  const OutputLineHandler &onLine)
{
    return runBatch(commandFile, message, centre, textLines(onLine));
}

ProcessResult RunBatchWithOverlay(const QString &commandFile, const QString &message, std::optional<QPoint> centre,
                                  const OutputBytesHandler &onLine)
{
    return runBatch(commandFile, message, centre, onLine);
}

void SetChildErrorOutput(const QString &file) { g_childErrorOutput = file; }

QString ChildErrorOutput() { return g_childErrorOutput; }

void SetProcessingOverlay(ProcessingOverlay *overlay) { g_overlay = overlay; }

void ShowProcessing(const QString &message)
{
    if (g_overlay)
        g_overlay->showMessage(message, std::nullopt);
}

void ShowProcessingAt(const QPoint &centre, const QString &message)
{
    if (g_overlay)
        g_overlay->showMessage(message, centre);
}

void CloseProcessing()
{
    if (g_overlay)
        g_overlay->closeOverlay();
}

void SetProcessingProgressMaximum(int maximum)
{
    if (g_overlay)
        g_overlay->setProgressMaximum(maximum);
}

void SetProcessingProgressValue(int value)
{
    if (g_overlay)
        g_overlay->setProgressValue(value);
}
