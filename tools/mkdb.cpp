// Builds the shipped database file from its schema: kartolin_mkdb SCHEMA.sql OUT.Sqlite
// The file is rebuilt from scratch each time so that it holds exactly what the schema says.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCHEMA.sql OUT.Sqlite\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream sql;
    sql << in.rdbuf();
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::remove(tmp.c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open(tmp.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot create %s\n", tmp.c_str());
        return 1;
    }
    // The program copies this file into an in-memory database of the same page size, where a track of a
    // million points fills hundreds of megabytes: SQLite keeps every in-memory page in its own allocation
    // with a header, and with 8 KiB pages that costs about 45 MiB less than with the default 4 KiB. Larger
    // pages save no more, while every start copies the file's empty pages (one per table and index) and
    // pays for each new page of memory. Set before the first table, while the file is still empty.
    const std::string script = "PRAGMA page_size = 8192;\n" + sql.str();
    char *err = nullptr;
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "schema error: %s\n", err ? err : "?");
        sqlite3_free(err);
        sqlite3_close(db);
        std::remove(tmp.c_str());
        return 1;
    }
    sqlite3_close(db);
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::perror("rename");
        return 1;
    }
    return 0;
}
