#pragma once
// The program folder (the executable's folder, assembled by the build) and the per-user work folder
// "UsersFiles/<host>_<user>" beside it. Tests point the program folder at a copy with SetProgramFolder.

#include <QString>

// Folder of the running program; by default QCoreApplication::applicationDirPath(), or the
// environment variable KARTOLIN_PROGRAM_DIR when it is set (tests and the command-line front end).
QString ProgramFolder();
void SetProgramFolder(const QString &folder);

// Computer and login user that name the user work folder; overridable so that tests can act as two users.
QString ComputerName();
QString LoginUserName();
void SetUserIdentity(const QString &computer, const QString &user);

QString DataBaseFolder();   // <program>/DataBase
QString SqlFolder();        // <program>/DataBase/SQL
QString DatabaseFilePath(); // <program>/DataBase/Kartolin.Sqlite
QString HelpFolder();       // <program>/Help
QString HtmlFolder();       // <program>/Html
QString ProgramTempFolder(); // <program>/Temp

// "UsersFiles/<computer>_<user>" in the program folder, both levels created when missing; no trailing separator.
QString UserWorkFolder();
// Joins a relative path (one leading '/' or '\' dropped, '\' read as '/') to UserWorkFolder(),
// creates every missing folder of the result's folder part and returns the full path.
QString UserWorkFile(const QString &relativePath);

// An outside program: the program folder's copy when present (for ExifTool first exiftool_files/exiftool,
// the distribution the ExifTool update unpacks, then exiftool; for GeodSolve also bin/GeographicLib),
// else the name alone so that it is found on PATH.
QString ExifToolPath();
QString GeodSolvePath();
