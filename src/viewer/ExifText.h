#pragma once
// The full metadata text of one photo as ExifTool prints it, for the viewer's text pane.
//
// Moving through photos asks ExifTool once per photo; starting Perl and ExifTool each time costs more
// than the listing itself, so the viewer keeps one ExifTool running (-stay_open) and hands it one
// argument list per photo. When that ExifTool cannot be used (it does not start, dies, or a file name
// holds a line break, which its argument stream cannot carry), the listing runs as a one-off command.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

// The command file (for the one-off run) and the text file, in this run's work folder (RunWorkFile).
inline const QString ExifTextCommandFile = QStringLiteral("ExifToTxt.sh");
inline const QString ExifTextFile = QStringLiteral("tempExif.txt");

// One ExifTool kept running: run() writes the arguments (one per line) and "-execute" to its argument
// stream and returns what it printed up to its "{ready}" line.
class ExifToolSession
{
public:
    explicit ExifToolSession(QString program);
    ~ExifToolSession();
    ExifToolSession(const ExifToolSession &) = delete;
    ExifToolSession &operator=(const ExifToolSession &) = delete;

    // None when ExifTool could not start, did not answer in time or the arguments cannot be passed.
    std::optional<QByteArray> run(const QStringList &arguments, int timeoutMs = 30000);
    // Ends the kept ExifTool (it is started again by the next run()).
    void stop();
    // The program the session runs.
    const QString &program() const { return m_program; }
    // The kept ExifTool's process id; 0 when none runs.
    qint64 processId() const;

private:
    bool start();
    QString m_program;
    std::unique_ptr<QProcess> m_process;
};

struct ExifTextResult
{
    QString text;
    QString error; // empty when ExifTool ran
};

// Lists the photo's tags (UTF-8 text), also into the run's tempExif.txt, where the viewer's "&Exif" command
// opens it; the reason when ExifTool could not run. The first form uses the caller's kept ExifTool, the
// second one kept for the run.
ExifTextResult ActionExifToTextFile(ExifToolSession &session, const QString &photo);
ExifTextResult ActionExifToTextFile(const QString &photo);
