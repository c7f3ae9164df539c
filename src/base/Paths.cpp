#include "base/Paths.h"

#include "base/CheckedWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <limits>

#include <pwd.h>
#include <unistd.h>

namespace {

QString &programFolderOverride()
{
    static QString folder;
    return folder;
}

QString &computerOverride()
{
    static QString name;
    return name;
}

QString &userOverride()
{
    static QString name;
    return name;
}

// File names must not carry separators; a host or user name never should, but keep the folder one level.
QString safeName(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

QString findProgram(const QStringList &candidates, const QString &fallback)
{
    for (const QString &path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return fallback;
}

// The run work folders of this process: their name, and the folders made so far (one per user work folder).
struct RunFolders
{
    QMutex mutex;
    QString name;
    QSet<QString> made;
    bool cleanupRegistered = false;
};

RunFolders &runFolders()
{
    static RunFolders folders;
    return folders;
}

const QRegularExpression &runFolderPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]{0,9})-[0-9a-f]{8}$"));
    return pattern;
}

// True unless the system says that no process has this id (a process of another user counts as alive).
bool processExists(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

void removeRunFoldersAtExit() { RemoveRunWorkFolders(); }

} // namespace

QString ProgramFolder()
{
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString &folder)
{
    programFolderOverride() = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString ComputerName()
{
    if (!computerOverride().isEmpty())
        return computerOverride();
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        return QStringLiteral("localhost");
    return safeName(QString::fromLocal8Bit(buf));
}

QString LoginUserName()
{
    if (!userOverride().isEmpty())
        return userOverride();
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return safeName(QString::fromLocal8Bit(pw->pw_name));
    return safeName(qEnvironmentVariable("USER"));
}

void SetUserIdentity(const QString &computer, const QString &user)
{
    computerOverride() = computer;
    userOverride() = user;
}

bool ProgramFolderWritable() { return ::access(QFile::encodeName(ProgramFolder()).constData(), W_OK) == 0; }

bool ProgramFolderInstalled() { return QFileInfo::exists(ProgramFolder() + QLatin1Char('/') + InstalledMarkerName); }

bool UserFilesBesideProgram() { return !ProgramFolderInstalled() && ProgramFolderWritable(); }

QString ToolFolder() { return UserFilesBesideProgram() ? ProgramFolder() : UserDataFolder(); }

QString UserDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // The base directory specification ignores a relative path.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base) + QStringLiteral("/Kartolin");
}

QString DataBaseFolder() { return ProgramFolder() + QStringLiteral("/DataBase"); }
QString SqlFolder() { return DataBaseFolder() + QStringLiteral("/SQL"); }

QString DatabaseFilePath()
{
    const QString shipped = DataBaseFolder() + QStringLiteral("/Kartolin.Sqlite");
    if (UserFilesBesideProgram())
        return shipped;
    // The program writes its caches and the municipality table into the file: each user gets a copy,
    // made on first use. The copy is finished under a name of its own and then renamed, so that a second
    // program starting at the same moment never opens a half-copied file (CopyFileChecked).
    const QString folder = UserWorkFolder() + QStringLiteral("/DataBase");
    const QString own = folder + QStringLiteral("/Kartolin.Sqlite");
    if (!QFileInfo::exists(own) && QFileInfo::exists(shipped) && QDir().mkpath(folder)) {
        // Only the user may read the copy: it holds what the user looked up.
        CopyFileChecked(shipped, own, nullptr, 0600);
    }
    return own;
}

QString HelpFolder() { return ProgramFolder() + QStringLiteral("/Help"); }
QString HtmlFolder() { return ProgramFolder() + QStringLiteral("/Html"); }

QString ProgramTempFolder()
{
    return (UserFilesBesideProgram() ? ProgramFolder() : UserDataFolder()) + QStringLiteral("/Temp");
}

QString UserWorkFolder()
{
    const QString parent = UserFilesBesideProgram() ? ProgramFolder() : UserDataFolder();
    const QString folder = parent + QStringLiteral("/UsersFiles/") + ComputerName() + QLatin1Char('_') + LoginUserName();
    QDir().mkpath(folder);
    return folder;
}

QString UserWorkFile(const QString &relativePath)
{
    QString rel = relativePath;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    const QString path = UserWorkFolder() + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

void RemoveStaleRunWorkFolders(const QString &tempFolder)
{
    const QString own = runFolders().name;
    const QFileInfoList entries =
        QDir(tempFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        const QRegularExpressionMatch m = runFolderPattern().match(entry.fileName());
        if (!m.hasMatch() || entry.fileName() == own)
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        // A folder named after this process's id but not made by it belongs to an earlier process
        // with the same id, which is gone.
        if (pid == qint64(::getpid()) || !processExists(pid))
            QDir(entry.filePath()).removeRecursively();
    }
}

namespace {

// Removes everything below `folder` except the `kept` paths (and the folders that lead to them); true when
// the folder itself could go.
bool removeAllBut(const QString &folder, const QSet<QString> &kept)
{
    bool empty = true;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                             | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.filePath();
        bool leadsToKept = false;
        for (const QString &k : kept)
            leadsToKept = leadsToKept || k == path || k.startsWith(path + QLatin1Char('/'));
        if (!leadsToKept) {
            const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(path).removeRecursively()
                                                                       : QFile::remove(path);
            empty = empty && removed;
        } else if (kept.contains(path)) {
            empty = false;
        } else {
            empty = removeAllBut(path, kept) && QDir().rmdir(path) && empty;
        }
    }
    return empty;
}

} // namespace

void RemoveUserWorkFolder()
{
    const QString folder = UserWorkFolder();
    const QString temp = folder + QStringLiteral("/Temp");
    QSet<QString> kept;
    const QFileInfoList entries = QDir(temp).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QRegularExpressionMatch m = runFolderPattern().match(entry.fileName());
        if (entry.isSymLink() || !m.hasMatch())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        if (pid != qint64(::getpid()) && processExists(pid))
            kept.insert(entry.filePath());
    }
    if (removeAllBut(folder, kept))
        QDir().rmdir(folder);
}

QString RunWorkFolder()
{
    const QString temp = UserWorkFolder() + QStringLiteral("/Temp");
    RunFolders &folders = runFolders();
    QMutexLocker lock(&folders.mutex);
    if (folders.name.isEmpty())
        folders.name = QString::number(qint64(::getpid())) + QLatin1Char('-')
                       + QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    const QString folder = temp + QLatin1Char('/') + folders.name;
    if (!folders.made.contains(folder)) {
        QDir().mkpath(temp);
        RemoveStaleRunWorkFolders(temp);
        folders.made.insert(folder);
        if (!folders.cleanupRegistered) {
            folders.cleanupRegistered = true;
            qAddPostRoutine(removeRunFoldersAtExit);
        }
    }
    // Made again when something removed it meanwhile (the user work folder's initialisation).
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    return folder;
}

QString RunWorkFile(const QString &name) { return RunWorkFolder() + QLatin1Char('/') + name; }

void RemoveRunWorkFolders()
{
    RunFolders &folders = runFolders();
    QMutexLocker lock(&folders.mutex);
    for (const QString &folder : std::as_const(folders.made))
        QDir(folder).removeRecursively();
    folders.made.clear();
}

QString ExifToolPath()
{
    // The Perl distribution unpacked by the ExifTool update comes first.
    return findProgram({ToolFolder() + QStringLiteral("/exiftool_files/exiftool"), ProgramFolder() + QStringLiteral("/exiftool")},
                       QStringLiteral("exiftool"));
}

