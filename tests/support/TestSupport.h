#pragma once
// Helpers shared by the tests: a throw-away program folder assembled from the build's one, and the
// folder of the test fixtures.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TKartolinDB;

// Fixtures in tests/data (KARTOLIN_TEST_DATA).
QString TestDataPath(const QString &relative = {});

// A program folder in a temporary directory holding copies of DataBase (with its SQL folder), Html
// and Help from the built program folder. It becomes ProgramFolder() for its lifetime, with the user
// identity "testhost"/"tester", so UsersFiles/testhost_tester is the user work folder.
class TestProgramFolder
{
public:
    TestProgramFolder();
    ~TestProgramFolder();
    TestProgramFolder(const TestProgramFolder &) = delete;
    TestProgramFolder &operator=(const TestProgramFolder &) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }
    // A data module started on this folder's database file (fails the test run when it cannot start).
    std::unique_ptr<TKartolinDB> startDatabase() const;

private:
    QTemporaryDir m_dir;
};

// The built program folder (KARTOLIN_PROGRAM_DIR of the test environment; the programs never read it).
QString BuiltProgramFolder();
// Copies a built program ("kartolin-cli", ...) into a program folder, where it takes that folder as its
// own, and returns its path; empty when the copy failed. kartolin-cli comes with kartolin-cli-online.
QString InstallBuiltProgram(const QString &programFolder, const QString &name);

// What a program printed (UTF-8) and its exit code; -1, with the reason in `err`, when it did not finish
// normally in time.
struct ProgramRun
{
    int exitCode = -1;
    QString out;
    QString err;
};
// Runs the program and waits in a local event loop, so that servers of the test process (the mock web
// services) go on answering. `environment` changes the test's own: a name given a null text is removed.
// Standard input is an empty pipe, closed at once, so the program sees no terminal. Killed after the timeout.
ProgramRun RunProgram(const QString &program, const QStringList &args, const QMap<QString, QString> &environment = {},
                      const QString &workingDir = {}, int timeoutMs = 120000);

// RunProgram with a limit on the size of every file the program writes (RLIMIT_FSIZE, `bytes` rounded down
// to 512-byte blocks) and SIGXFSZ ignored, so that a write beyond the limit fails as on a full disk
// instead of killing the program.
ProgramRun RunProgramWithFileSizeLimit(const QString &program, const QStringList &args, qint64 bytes);

// Copies a folder recursively; false on the first failure.
bool CopyFolder(const QString &from, const QString &to);
