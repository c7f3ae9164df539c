#pragma once
// TKartolinDB: the data module. It owns the single connection to the in-memory SQLite database (filled
// at start from DataBase/Kartolin.Sqlite with SQLite's online backup), the named datasets' SQL, the
// statement helpers and the transaction helper. Every other part of the program reaches data through it.

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
class GpxTimeline;
struct GpxAltitudes;

// The named datasets and their SQL exactly as the program uses it.
enum class Dataset {
    ExifQ,
    ExifInqQ,
    GpxQ,
    InquiryQ,
    JBGpxQ,
    JAGpxQ,
    NearTimeGpxQ,
    MapCeneterQ,
    ExifGpsCenterQ,
    RevGeoMetriHistoryQ,
    GsiGoAboveSeaLevelHistoryQ,
    MuniQ,
    temp_Gpx_ResultQ,
    ExifT,
    GpxT,
};

// Tables whose contents a command changed; the grids' models refresh on these.
enum class DbTable : unsigned {
    Exif = 1u << 0,
    Gpx = 1u << 1,
    Inquiry = 1u << 2,
    RevGeoMetriHistory = 1u << 3,
    Muni = 1u << 4,
    UpDown = 1u << 5, // temp_Gpx, temp_Gpx_Aggregation, temp_Gpx_Result
};
Q_DECLARE_FLAGS(DbTables, DbTable)
Q_DECLARE_OPERATORS_FOR_FLAGS(DbTables)

class TKartolinDB : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *ConnectionName = "kartolin";

    explicit TKartolinDB(QObject *parent = nullptr);
    ~TKartolinDB() override;

    // The one data module of the run (the latest constructed); null before start-up.
    static TKartolinDB *instance();

    // Opens ":memory:" and copies the database file into it, then empties Exif, Gpx and Inquiry.
    // Fails (with a reason for the log) when the file is missing, is not an SQLite database, or lacks
    // the program's tables: the program must not run without them.
    bool startUp(QString *error = nullptr);
    bool startUp(const QString &databaseFile, QString *error);
    bool isOpen() const;
    void close();

    QSqlDatabase database() const;
    // The connection's own SQLite handle (for the online backup and bulk statements); null when closed.
    sqlite3 *sqliteHandle() const;

    static QString datasetSql(Dataset dataset);

    // A prepared query on the connection; values bound in order to the '?' or ':name' placeholders.
    QSqlQuery query(const QString &sql, const QVariantList &values = {}) const;
    // Executes one statement with bound values; on failure returns false and sets *error.
    bool exec(const QString &sql, const QVariantList &values = {}, QString *error = nullptr) const;
    // Executes several statements in order (no values), stopping at the first error.
    bool execScript(const QStringList &statements, QString *error = nullptr) const;
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const;

    // Runs work inside one transaction: commit when it returns true, roll back when it returns false
    // or throws (the exception is passed on).
    bool transaction(const std::function<bool()> &work, QString *error = nullptr) const;
    // The same for work that writes into an attached database file: "BEGIN IMMEDIATE" takes the file's write
    // lock at the start, waiting (the busy timeout) while another run holds it, instead of failing at once
    // when a read lock taken first cannot be raised.
    bool writeTransaction(const std::function<bool()> &work, QString *error = nullptr) const;

    // "Delete from sqlite_sequence    where name= '<table>';" in its own transaction: the next row gets ID 1.
    bool resetSequence(const QString &table) const;

    // The empty-working-tables operation: Exif, Gpx and Inquiry emptied (models told first and after).
    void emptyWorkingTables();

    // Text of a file of the SQL folder with every /* ... */ comment removed; empty on any failure.
    static QString LoadSqlFile(const QString &fileName);
    static QString StripSqlComments(QString text);

    // Date-time text stored in the tables ("yyyy-mm-dd hh:mm:ss") and back.
    static QString DateTimeText(const QDateTime &dt);
    static QDateTime ParseDateTime(const QVariant &value);

    // Where the connection's rows stand: it moves on with every row an INSERT, UPDATE or DELETE changed (SQLite's
    // count of changed rows, emptied tables included) and every opening. Equal stamps: no row changed between.
    struct ChangeStamp
    {
        quint64 opening = 0;
        qint64 changedRows = 0;
        bool operator==(const ChangeStamp &) const = default;
    };
    ChangeStamp changeStamp() const;

    // The track's times (GpxTimeline::read), kept from the last call while the change stamp stays the same;
    // null when Gpx cannot be read. Times read inside a transaction, or while a statement that writes is
    // still running, are not kept: they may yet be rolled back.
    std::shared_ptr<const GpxTimeline> gpxTimeline(QString *error = nullptr) const;
    // For a command that changed rows of other tables only, from `since` on: the kept times, when they were
    // up to date at `since`, stay so.
    void keepGpxTimeline(const ChangeStamp &since) const;
    // True while every row the connection reads is committed: no transaction is open and no statement that
    // writes is still running.
    bool readsCommittedRows() const;
    // For a command that read every row of Gpx in JST order and changed rows of other tables only, and that
    // began while readsCommittedRows() held (`since` taken then): the times it built are kept as if read now.
    void adoptGpxTimeline(std::shared_ptr<const GpxTimeline> timeline, const ChangeStamp &since) const;

    // What ExifTool reads of the loaded track file's elevations (GpxAltitudes.h); null when no track file was
    // loaded since Gpx was last emptied (the table's own Ele then stands: 0 for no elevation).
    std::shared_ptr<const GpxAltitudes> gpxAltitudes() const { return m_gpxAltitudes; }
    void setGpxAltitudes(std::shared_ptr<const GpxAltitudes> altitudes) { m_gpxAltitudes = std::move(altitudes); }

    // The two widths (seconds) the rows of Inquiry were made with, set by the analysis: the altitude that
    // ExifTool's write with those widths gives a photo depends on them.
    struct InquiryWidths
    {
        int completionInterval = 60;
        int timeRange = 30;
    };
    InquiryWidths inquiryWidths() const { return m_inquiryWidths; }
    void setInquiryWidths(const InquiryWidths &widths) { m_inquiryWidths = widths; }

    // Tell the models that these tables are about to change / have changed.
    void beginChange(DbTables tables);
    void endChange(DbTables tables);

Q_SIGNALS:
    void tablesAboutToChange(DbTables tables);
    void tablesChanged(DbTables tables);

private:
    // Opens the memory database and copies the file into it; the reason when that fails.
    QString openAndCopy(const QString &databaseFile);

    QString m_connection;
    quint64 m_openings = 0;
    mutable std::shared_ptr<const GpxTimeline> m_gpxTimeline;
    mutable ChangeStamp m_gpxTimelineStamp;
    std::shared_ptr<const GpxAltitudes> m_gpxAltitudes;
    InquiryWidths m_inquiryWidths;
};

// A scope that brackets a change of tables with beginChange/endChange.
class DbChangeScope
{
public:
    DbChangeScope(TKartolinDB &db, DbTables tables) : m_db(db), m_tables(tables) { m_db.beginChange(tables); }
    ~DbChangeScope() { m_db.endChange(m_tables); }
    DbChangeScope(const DbChangeScope &) = delete;
    DbChangeScope &operator=(const DbChangeScope &) = delete;

private:
    TKartolinDB &m_db;
    DbTables m_tables;
};
