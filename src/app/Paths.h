#pragma once
// The program folder (the executable's folder, assembled by the build) and the per-user work folder
// "UsersFiles/<host>_<user>" beside it. Tests point the program folder at a copy with SetProgramFolder.

#include <QString>

// Folder of the running program: QCoreApplication::applicationDirPath(), unless SetProgramFolder named
// another one (tests).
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

// This run's own work folder, "Temp/<pid>-<random>" in the user work folder: every temporary file of the
// process (command files, ExifTool's CSV, GeodSolve's input and output) is made here, so that any number of
// programs and windows of the same user never share a work file. Created on first use; at that moment the
// folders that processes which no longer exist left behind are removed (a live process's folder is never
// touched). The folder and its files stay readable while the run lasts, as the record of what ran, and are
// removed when the application object ends (RemoveRunWorkFolders).
QString RunWorkFolder();
// A file of this run's work folder: RunWorkFolder() + "/" + name.
QString RunWorkFile(const QString &name);
// Removes every run work folder that this process made (done by itself when the application ends).
void RemoveRunWorkFolders();
// Removes the run work folders of processes that are gone from a Temp folder, never a live process's.
void RemoveStaleRunWorkFolders(const QString &tempFolder);

// An outside program: the program folder's copy when present (for GeodSolve also bin/GeographicLib),
// else the name alone so that it is found on PATH.
QString ExifToolPath();
QString GeodSolvePath();
