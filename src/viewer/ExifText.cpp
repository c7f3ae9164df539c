#include "viewer/ExifText.h"

#include "base/CheckedWrite.h"
#include "base/Paths.h"
#include "photoimport/ExifTool.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

namespace {

const QByteArray Ready = QByteArrayLiteral("{ready}\n");

} // namespace

ExifToolSession::ExifToolSession(QString program) : m_program(std::move(program)) {}

ExifToolSession::~ExifToolSession() { stop(); }

bool ExifToolSession::start()
{
    if (m_process && m_process->state() == QProcess::Running)
        return true;
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_program);
    m_process->setArguments({QStringLiteral("-stay_open"), QStringLiteral("True"), QStringLiteral("-@"), QStringLiteral("-")});
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // The kept ExifTool ends with the program even when the program ends without saying so (a crash or
    // a kill): the system sends it SIGTERM when its parent goes.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        m_process.reset();
        return false;
    }
    return true;
}

void ExifToolSession::stop()
{
    if (!m_process)
        return;
    if (m_process->state() == QProcess::Running) {
        m_process->write("-stay_open\nFalse\n");
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(3000))
            m_process->kill(), m_process->waitForFinished(1000);
    }
    m_process.reset();
}

qint64 ExifToolSession::processId() const
{
    return m_process && m_process->state() == QProcess::Running ? m_process->processId() : 0;
}

std::optional<QByteArray> ExifToolSession::run(const QStringList &arguments, int timeoutMs)
{
    QByteArray request;
    for (const QString &argument : arguments) {
        if (argument.contains(QLatin1Char('\n')) || argument.contains(QLatin1Char('\r')))
            return std::nullopt;
        request += argument.toUtf8() + '\n';
    }
    request += "-execute\n";
    if (!start())
        return std::nullopt;
    m_process->write(request);
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!out.endsWith(Ready)) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || m_process->state() != QProcess::Running || !m_process->waitForReadyRead(int(left))) {
            stop(); // a half-read answer would belong to the next request: start afresh next time
            return std::nullopt;
        }
        out += m_process->readAllStandardOutput();
    }
    out.chop(Ready.size());
    return out;
}

ExifTextResult ActionExifToTextFile(const QString &photo)
{
    // One session for the run; a change of the ExifTool in use (an update) starts a new one.
    static std::unique_ptr<ExifToolSession> session;
    if (!session || session->program() != ExifToolPath())
        session = std::make_unique<ExifToolSession>(ExifToolPath());
    return ActionExifToTextFile(*session, photo);
}

ExifTextResult ActionExifToTextFile(ExifToolSession &session, const QString &photo)
{
    ExifTextResult result;
    const QString textFile = RunWorkFile(ExifTextFile);
    QFile::remove(textFile); // an old listing must never stand for this photo
    if (std::optional<QByteArray> text = session.run({ExifToolPathArgument(photo)})) {
        // The listing is kept as the record of what ran; the viewer reads the text itself.
        WriteWholeFile(textFile, *text, nullptr, SyncToDisk::No);
        result.text = QString::fromUtf8(*text);
        return result;
    }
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
