/*
 * Works out where the program, its database, help, temp and per-user files live, and who and where
 * it runs. The program folder, computer name and user name each come from an override first, then
 * the environment or system, so tests can redirect them. Whether the program folder is writable
 * decides whether temp files, work folders and the database sit beside the program or under the
 * user's data folder. Outside programs are looked for in the program folder, else by bare name for
 * a PATH lookup.
 */
#include "app/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

// Function-local statics: empty text means no override, so setting empty text brings back the
// normal lookup.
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
    // Only '/' is replaced, e.g. "a/b" becomes "a_b"; an empty name becomes "unknown".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

// The first candidate that is an executable regular file wins, as an absolute path; otherwise the
// fallback is returned as given.
QString findProgram(const QStringList &candidates, const QString &fallback)
{
    for (const QString &path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return fallback;
}

} // namespace

QString ProgramFolder()
{
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    // The environment variable ranks between the override and the executable's folder; cleaning
    // drops a trailing separator.
    const QString fromEnv = qEnvironmentVariable("KARTOLIN_PROGRAM_DIR");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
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
    // The zeroed buffer and the byte held back keep the name terminated even when cut short;
    // failure gives "localhost", not passed through safeName.
    if (gethostname(buf, sizeof buf - 1) != 0)
        return QStringLiteral("localhost");
    return safeName(QString::fromLocal8Bit(buf));
}

QString LoginUserName()
{
    if (!userOverride().isEmpty())
        return userOverride();
    // The effective user's password entry comes first; USER is read only when that lookup fails,
    // and an empty result becomes "unknown".
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return safeName(QString::fromLocal8Bit(pw->pw_name));
    return safeName(qEnvironmentVariable("USER"));
}

void SetUserIdentity(const QString &computer, const QString &user)
{
    computerOverride() = computer;
    userOverride() = user;
}

// Checked again on every call, never cached, so every folder choice follows the folder's current
// permissions.
bool ProgramFolderWritable() { return ::access(QFile::encodeName(ProgramFolder()).constData(), W_OK) == 0; }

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
    if (ProgramFolderWritable())
        return shipped;
    // The program writes its caches and the municipality table into the file: each user gets a copy,
    // made on first use. The copy is finished under a name of its own and then renamed, so that a second
    // program starting at the same moment never opens a half-copied file.
    const QString folder = UserWorkFolder() + QStringLiteral("/DataBase");
    const QString own = folder + QStringLiteral("/Kartolin.Sqlite");
    // A copy is made only when the user's copy is missing, the shipped file exists and the folder
    // could be made; the own path is returned even when no copy was made.
    if (!QFileInfo::exists(own) && QFileInfo::exists(shipped) && QDir().mkpath(folder)) {
        const QString partial = own + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
        QFile::remove(partial);
        if (QFile::copy(shipped, partial)) {
            QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // A failed rename, for instance when another process finished first, leaves the
            // partial file, so it is removed.
            if (!QFile::rename(partial, own))
                QFile::remove(partial);
        }
    }
    return own;
}

QString HelpFolder() { return ProgramFolder() + QStringLiteral("/Help"); }
QString HtmlFolder() { return ProgramFolder() + QStringLiteral("/Html"); }

QString ProgramTempFolder()
{
    return (ProgramFolderWritable() ? ProgramFolder() : UserDataFolder()) + QStringLiteral("/Temp");
}

QString UserWorkFolder()
{
    const QString parent = ProgramFolderWritable() ? ProgramFolder() : UserDataFolder();
    const QString folder = parent + QStringLiteral("/UsersFiles/") + ComputerName() + QLatin1Char('_') + LoginUserName();
    // The result of mkpath is not checked; this runs on every call.
    QDir().mkpath(folder);
    return folder;
}

QString UserWorkFile(const QString &relativePath)
{
    QString rel = relativePath;
    // "\\sub\\a.txt" becomes "sub/a.txt"; only one leading '/' is dropped.
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    const QString path = UserWorkFolder() + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

QString ExifToolPath()
{
    return findProgram({ProgramFolder() + QStringLiteral("/exiftool")}, QStringLiteral("exiftool"));
}

QString GeodSolvePath()
{
    return findProgram({ProgramFolder() + QStringLiteral("/bin/GeographicLib/GeodSolve"),
                        ProgramFolder() + QStringLiteral("/GeodSolve")},
                       QStringLiteral("GeodSolve"));
}
