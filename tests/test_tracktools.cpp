// Track tools: trimming the track table, writing the trimmed track from the loaded file's own text,
// joining GPX files, and the CSV and KML exports.

#include "FixtureJpeg.h"
#include "TestSupport.h"

#include "base/Paths.h"
#include "base/Session.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "geotag/GridModels.h"
#include "gpximport/GpxReader.h"
#include "tracktools/GpxText.h"
#include "tracktools/TrackExport.h"
#include "tracktools/TrackTrim.h"

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// How a generated GPX file is written.
struct GpxStyle
{
    // CR LF is the default; the LF rows check that the output keeps whichever line end the source
    // used.
    QString lineEnd = QStringLiteral("\r\n");
    QString prefix;              // "gpx:" writes every GPX element with that prefix
    bool latFirst = true;        // lat="" before lon=""
    bool extensions = false;     // each point carries a Garmin-style extension
    QString trackName = QStringLiteral("Walk");
    QString timeSuffix = QStringLiteral("Z"); // "Z", ".250Z", "+09:00", ...
    // Points are divided among this many trkseg elements, as evenly as the ceiling division in
    // makeGpxText allows.
    int segments = 1;
};
} // namespace
// Lets GpxStyle be a QTest data column.
Q_DECLARE_METATYPE(GpxStyle)
namespace {

// "2024-05-01T01:00:00" + suffix, one minute per point.
QString pointTime(int minute, const QString &suffix, int hourBase = 1)
{
    // Minutes past 59 carry into the hour: minute 75 with hourBase 1 gives "2024-05-01T02:15:00"
    // followed by the suffix. Hours are not wrapped past 23.
    return QStringLiteral("2024-05-01T%1:%2:00%3")
        .arg(hourBase + minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'))
        .arg(suffix);
}

// The ampersand is replaced first so the entities added afterwards are not escaped a second time;
// single quotes stay as they are because the text only goes into element content.
QString escapeXml(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    text.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return text;
}

// A GPX document with `points` points spread over the style's segments, from minute `first`.
QString makeGpxText(int points, const GpxStyle &s = {}, int first = 0, int hourBase = 1)
{
    // A prefix such as "gpx:" declares the namespace under "gpx", with chopped(1) dropping the
    // colon; without a prefix the namespace becomes the default one.
    const QString p = s.prefix;
    const QString nl = s.lineEnd;
    const QString ns = p.isEmpty() ? QStringLiteral("xmlns=\"http://www.topografix.com/GPX/1/1\"")
                                   : QStringLiteral("xmlns:%1=\"http://www.topografix.com/GPX/1/1\"").arg(p.chopped(1));
    QString t = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + nl;
    t += QStringLiteral("<%1gpx version=\"1.1\" creator=\"test\" %2").arg(p, ns);
    if (s.extensions)
        t += QStringLiteral(" xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\"");
    t += QStringLiteral(">") + nl;
    t += QStringLiteral("  <%1metadata><%1name>%2</%1name></%1metadata>").arg(p, escapeXml(s.trackName)) + nl;
    t += QStringLiteral("  <%1trk>").arg(p) + nl;
    t += QStringLiteral("    <%1name>%2</%1name>").arg(p, escapeXml(s.trackName)) + nl;
    // Ceiling division: 12 points in 2 segments gives 6 per segment, and 3 points in 2 gives 2 and
    // then 1. qMax keeps a zero segment count from dividing by zero.
    const int perSegment = (points + s.segments - 1) / qMax(1, s.segments);
    for (int seg = 0, i = 0; seg < s.segments; ++seg) {
        t += QStringLiteral("    <%1trkseg>").arg(p) + nl;
        for (int k = 0; k < perSegment && i < points; ++k, ++i) {
            // Position and elevation grow with first + i, so point 4 of a file starting at 0 sits
            // at 35.004/139.004 with elevation 104, and each point can be told apart after a cut.
            const QString lat = QStringLiteral("lat=\"%1\"").arg(35.0 + (first + i) * 0.001, 0, 'f', 6);
            const QString lon = QStringLiteral("lon=\"%1\"").arg(139.0 + (first + i) * 0.001, 0, 'f', 6);
            t += QStringLiteral("      <%1trkpt %2 %3>").arg(p, s.latFirst ? lat : lon, s.latFirst ? lon : lat) + nl;
            t += QStringLiteral("        <%1ele>%2</%1ele>").arg(p).arg(100 + first + i) + nl;
            t += QStringLiteral("        <%1time>%2</%1time>").arg(p, pointTime(first + i, s.timeSuffix, hourBase)) + nl;
            if (s.extensions) {
                t += QStringLiteral("        <%1extensions>").arg(p) + nl;
                // The heart-rate value is 120 + i, so the fourth point of a file carries 123; the
                // trim test looks for that value.
                t += QStringLiteral("          <gpxtpx:TrackPointExtension><gpxtpx:hr>%1</gpxtpx:hr></gpxtpx:TrackPointExtension>")
                         .arg(120 + i)
                     + nl;
                t += QStringLiteral("        </%1extensions>").arg(p) + nl;
            }
            t += QStringLiteral("      </%1trkpt>").arg(p) + nl;
        }
        t += QStringLiteral("    </%1trkseg>").arg(p) + nl;
    }
    t += QStringLiteral("  </%1trk>").arg(p) + nl;
    // A waypoint after the track, so a test can check that the text following the track survives a
    // cut or a join.
    t += QStringLiteral("  <%1wpt lat=\"35.5\" lon=\"139.5\"><%1name>Summit</%1name></%1wpt>").arg(p) + nl;
    t += QStringLiteral("</%1gpx>").arg(p) + nl;
    return t;
}

// QVERIFY here returns only from this helper; the failure is still recorded for the running test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, which lets callers compare it with the bytes
// expected.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The points our own reader finds in a file.
GpxParseResult parseFile(const QString &path)
{
    // A file that cannot be opened gives no points and an error, so back.ok() fails instead of the
    // test crashing.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot open")};
    return ParseGpx(f);
}

// Parses text held in memory through the same ParseGpx used on files.
GpxParseResult parseText(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ParseGpx(buffer);
}

// ISO text with milliseconds makes fractional seconds visible: 08:00:00 in UTC becomes
// "2024-05-01T08:00:00.000Z".
QStringList utcTexts(const QList<GpxPoint> &points)
{
    QStringList texts;
    for (const GpxPoint &p : points)
        texts.append(p.utc.toString(Qt::ISODateWithMs));
    return texts;
}

// Well-formed for a namespace-aware standard parser.
bool wellFormed(const QByteArray &bytes, QString *why = nullptr)
{
    QDomDocument doc;
    QString message;
    int line = 0;
    const bool ok = doc.setContent(bytes, true, &message, &line);
    // The message and line are filled in even on success, so why is only meaningful when the
    // result is false.
    if (why)
        *why = QStringLiteral("%1 (line %2)").arg(message).arg(line);
    return ok;
}

int tableCount(const TKartolinDB &db, const QString &table)
{
    // The table name is joined into the SQL text, so only fixed names from this file are passed.
    return db.scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
}

} // namespace

// One program folder and database serve every slot; each slot reloads Gpx or clears Exif for
// itself, so the slots do not depend on each other's rows.
class TestTrackTools : public QObject
{
    Q_OBJECT

private:
    // Made before m_db and released after it in cleanupTestCase, so the database closes before its
    // folder goes away.
    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<TKartolinDB> m_db;
    QTemporaryDir m_tmp;

    // Loads a GPX file into the Gpx table as the program does (numbering from 1).
    void load(const QString &file)
    {
        // Clearing the table and its sequence makes IDs start at 1 on each load, so utcOfRow(3)
        // always means the file's third point.
        m_db->exec(QStringLiteral("DELETE FROM Gpx"));
        m_db->resetSequence(QStringLiteral("Gpx"));
        // The session holds the loaded file's name, as the program does when it opens a track.
        KartolinSession::current().gpxFileName = file;
        const GpxLoadResult r = ReadGpxFile(file);
        QVERIFY2(r.ok(), qPrintable(r.error));
    }
    // With bom set, the file starts with a UTF-8 byte-order mark, which the trim must accept.
    QString writeGpx(const QString &name, const QString &text, bool bom = false)
    {
        const QString path = m_tmp.filePath(name);
        writeFile(path, bom ? Utf8WithBom(text) : text.toUtf8());
        return path;
    }
    // TrimTrack takes a time and not an ID; this gives the UTC text of the row with the given ID.
    QString utcOfRow(int id) const
    {
        return m_db->scalar(QStringLiteral("SELECT UTC FROM Gpx WHERE ID = ?"), {id}).toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<TestProgramFolder>();
        m_db = m_folder->startDatabase();
        QVERIFY(m_tmp.isValid());
    }
    void cleanupTestCase()
    {
        // The database is released before its folder, the reverse of the order in initTestCase.
        m_db.reset();
        m_folder.reset();
    }

    // ---- Trimming the table ------------------------------------------------------------------------

    void trimAsksAndCommitsOrRollsBack_data()
    {
        // side and answer carry enum values as ints; deleted is the count TrimTrack reports even
        // when the deletion is rolled back.
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("selectedId");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<int>("firstRemainingId");
        // Ten points; the selected point is deleted with the others.
        QTest::newRow("before, OK") << int(TrimSide::BeforeThis) << 4 << int(PromptButton::OK) << 4 << 6 << 5;
        QTest::newRow("after, OK") << int(TrimSide::AfterThis) << 4 << int(PromptButton::OK) << 7 << 3 << 1;
        // Cancel still reports 4 deleted, but the rollback leaves all ten rows with the first ID
        // 1.
        QTest::newRow("before, Cancel") << int(TrimSide::BeforeThis) << 4 << int(PromptButton::Cancel) << 4 << 10 << 1;
        // The selected point is deleted too, so after the first point, or before the last, empties
        // the table; firstRemainingId is unused then.
        QTest::newRow("after at the first point") << int(TrimSide::AfterThis) << 1 << int(PromptButton::OK) << 10 << 0 << 0;
        QTest::newRow("before at the last point") << int(TrimSide::BeforeThis) << 10 << int(PromptButton::OK) << 10 << 0 << 0;
    }
    void trimAsksAndCommitsOrRollsBack()
    {
        QFETCH(int, side);
        QFETCH(int, selectedId);
        QFETCH(int, answer);
        QFETCH(int, deleted);
        QFETCH(int, remaining);
        QFETCH(int, firstRemainingId);
        load(writeGpx(QStringLiteral("trim.gpx"), makeGpxText(10)));

        // Stays −1 if no question is asked, which would fail the comparison below.
        int rowsWhileAsked = -1;
        ScriptedPrompt prompt;
        // The rule counts the rows at the moment the question is shown and then gives the scripted
        // answer.
        prompt.setRule([&](const ScriptedPrompt::Asked &) {
            rowsWhileAsked = tableCount(*m_db, QStringLiteral("Gpx"));
            return PromptButton(answer);
        });
        // The scripted prompt answers every question for as long as this object lives.
        ScopedPrompt scoped(&prompt);
        int refreshes = 0;
        // Counts the change signals that include the Gpx table; testFlag gives 0 or 1.
        connect(m_db.get(), &TKartolinDB::tablesChanged, this, [&](DbTables t) { refreshes += t.testFlag(DbTable::Gpx); });

        const TrimResult r = TrimTrack(*m_db, utcOfRow(selectedId), TrimSide(side));
        // Disconnecting before the captured locals go out of scope keeps later signals from
        // reaching them.
        disconnect(m_db.get(), &TKartolinDB::tablesChanged, this, nullptr);

        QCOMPARE(r.deleted, deleted);
        // The question names the number deleted, the same as TrimResult::deleted, whatever the
        // answer.
        QCOMPARE(prompt.texts(), QStringList{QString::number(deleted) + QStringLiteral("件のGpxデータを削除しました")});
        QCOMPARE(prompt.asked().first().kind, PromptKind::Confirmation);
        QCOMPARE(prompt.asked().first().buttons, (QList<PromptButton>{PromptButton::OK, PromptButton::Cancel}));
        // The rows are already deleted when the question is asked: with ID 4 before, the table
        // shows 6 of 10.
        QCOMPARE(rowsWhileAsked, 10 - deleted); // the grid shows the result while the question is open
        QCOMPARE(r.status, answer == int(PromptButton::OK) ? TrimResult::Status::Committed : TrimResult::Status::RolledBack);
        QCOMPARE(tableCount(*m_db, QStringLiteral("Gpx")), remaining);
        // OK gives one change signal for Gpx; Cancel gives a second one as the rows come back.
        QCOMPARE(refreshes, answer == int(PromptButton::OK) ? 1 : 2);
        if (remaining > 0)
            QCOMPARE(m_db->scalar(QStringLiteral("SELECT min(ID) FROM Gpx")).toInt(), firstRemainingId);
    }

    // "New_" goes before the file name in the same folder; the extension keeps its case and a
    // blank in the folder name stays.
    void proposedName()
    {
        QCOMPARE(ProposedNewGpxFileName(QStringLiteral("/trk/day1.gpx")), QStringLiteral("/trk/New_day1.gpx"));
        QCOMPARE(ProposedNewGpxFileName(QStringLiteral("/a b/Track.GPX")), QStringLiteral("/a b/New_Track.GPX"));
    }

    // ---- The trimmed file ----------------------------------------------------------------------------

    void savedFileHoldsExactlyTheRemainingPoints_data()
    {
        // Each row varies one property of the source text that the saved file must carry through.
        QTest::addColumn<GpxStyle>("style");
        QTest::addColumn<bool>("bom");
        GpxStyle crlf;
        QTest::newRow("CR LF") << crlf << false;
        GpxStyle lf;
        lf.lineEnd = QStringLiteral("\n");
        QTest::newRow("LF, byte-order mark") << lf << true;
        GpxStyle prefixed;
        prefixed.prefix = QStringLiteral("gpx:");
        prefixed.lineEnd = QStringLiteral("\n");
        QTest::newRow("namespace prefix") << prefixed << false;
        GpxStyle attributes;
        attributes.latFirst = false;
        QTest::newRow("lon before lat") << attributes << false;
        GpxStyle ext;
        ext.extensions = true;
        QTest::newRow("extensions in points") << ext << false;
        GpxStyle fractions;
        fractions.timeSuffix = QStringLiteral(".250Z");
        QTest::newRow("fractional seconds") << fractions << false;
        GpxStyle offsets;
        offsets.timeSuffix = QStringLiteral("+09:00");
        QTest::newRow("times with an offset") << offsets << false;
        GpxStyle two;
        two.segments = 2;
        QTest::newRow("two segments") << two << false;
        GpxStyle hostile;
        hostile.trackName = QStringLiteral("A \"quoted\" <walk> & 'more'");
        QTest::newRow("hostile track name") << hostile << false;
    }
    void savedFileHoldsExactlyTheRemainingPoints()
    {
        QFETCH(GpxStyle, style);
        QFETCH(bool, bom);
        // Twelve points written in the row's style, optionally with a byte-order mark.
        const QString source = writeGpx(QStringLiteral("source.gpx"), makeGpxText(12, style), bom);
        load(source);
        const QList<GpxPoint> all = parseFile(source).points;
        QCOMPARE(all.size(), 12);

        ScriptedPrompt prompt;
        prompt.setRule([](const ScriptedPrompt::Asked &) { return PromptButton::OK; });
        ScopedPrompt scoped(&prompt);
        // Before row 3 deletes rows 1–3 and after row 10 deletes rows 10–12, leaving the six
        // points 4–9, the same as all.mid(3, 6).
        QCOMPARE(TrimTrack(*m_db, utcOfRow(3), TrimSide::BeforeThis).status, TrimResult::Status::Committed);
        QCOMPARE(TrimTrack(*m_db, utcOfRow(10), TrimSide::AfterThis).status, TrimResult::Status::Committed);

        const QString target = m_tmp.filePath(QStringLiteral("New_source.gpx"));
        // An old target is removed so the checks below see only this save.
        QFile::remove(target);
        const SaveGpxResult saved = SaveTrimmedGpx(*m_db, source, target);
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        QCOMPARE(saved.pointCount, 6);
        // The session records the written file as the new GPX.
        QCOMPARE(KartolinSession::current().newGpxFileName, target);

        const QByteArray bytes = readFile(target);
        // The saved file starts with a UTF-8 byte-order mark whether or not the source had one.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QString why;
        QVERIFY2(wellFormed(bytes, &why), qPrintable(why));
        const GpxParseResult back = parseFile(target);
        QVERIFY2(back.ok(), qPrintable(back.error));
        // The times come out as the source wrote them, fractions and offsets included, for points
        // 4–9.
        QCOMPARE(utcTexts(back.points), utcTexts(all.mid(3, 6)));
        // The parser gives each point a name, and the first kept point's must equal the source's,
        // hostile track name included.
        QCOMPARE(back.points.first().name, all.first().name); // the track's name, hostile or not
        const QString text = QString::fromUtf8(bytes);
        if (style.extensions) {
            QCOMPARE(text.count(QStringLiteral("<gpxtpx:hr>")), 6);
            // Six heart rates remain, and 123 belongs to the fourth source point (120 + 3), the
            // first one kept.
            QVERIFY(text.contains(QStringLiteral("<gpxtpx:hr>123</gpxtpx:hr>")));
        }
        QVERIFY(text.contains(QStringLiteral("Summit"))); // what follows the track stays
        // Removed points leave no blank lines behind.
        QVERIFY(!text.contains(style.lineEnd + style.lineEnd));
        QVERIFY(!text.contains(QStringLiteral("\n\n")));
    }

    // After the first point deletes all five; the saved file must still parse and hold no points.
    void afterAtTheFirstPointSavesAnEmptyTrack()
    {
        const QString source = writeGpx(QStringLiteral("empty.gpx"), makeGpxText(5));
        load(source);
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt); // answers with the first button, OK
        QCOMPARE(TrimTrack(*m_db, utcOfRow(1), TrimSide::AfterThis).deleted, 5);
        const QString target = m_tmp.filePath(QStringLiteral("New_empty.gpx"));
        QVERIFY(SaveTrimmedGpx(*m_db, source, target).ok());
        QVERIFY(wellFormed(readFile(target)));
        const GpxParseResult back = parseFile(target);
        QVERIFY(back.ok());
        QCOMPARE(back.points.size(), 0);
    }

    // The file is rewritten after loading with points from minute 30, so its times no longer match
    // the table; the save must fail with the program's changed-file message and create no target.
    void aFileChangedSinceLoadingIsNotCut()
    {
        const QString source = writeGpx(QStringLiteral("changed.gpx"), makeGpxText(5));
        load(source);
        writeFile(source, makeGpxText(5, {}, 30).toUtf8()); // other times now
        const QString target = m_tmp.filePath(QStringLiteral("New_changed.gpx"));
        QFile::remove(target);
        const SaveGpxResult r = SaveTrimmedGpx(*m_db, source, target);
        QVERIFY(!r.ok());
        QVERIFY(r.error.contains(QStringLiteral("変更されています")));
        QVERIFY(!QFile::exists(target));
    }

    // A missing source must fail without creating the target.
    void unreadableSourceAndUnwritableTarget()
    {
        const QString source = writeGpx(QStringLiteral("ok.gpx"), makeGpxText(3));
        load(source);
        // A source that is gone.
        const QString target = m_tmp.filePath(QStringLiteral("New_ok.gpx"));
        SaveGpxResult r = SaveTrimmedGpx(*m_db, m_tmp.filePath(QStringLiteral("gone.gpx")), target);
        QVERIFY(!r.ok());
        QVERIFY(!QFile::exists(target));
        // A target that cannot be created: the warning of the exports, and an old file stays whole.
        const QString blocked = m_tmp.filePath(QStringLiteral("a-file/New_ok.gpx"));
        writeFile(m_tmp.filePath(QStringLiteral("a-file")), "not a folder");
        r = SaveTrimmedGpx(*m_db, source, blocked);
        // The error is the shared CannotCreateFileMessage, and its exact text, CR LF included, is
        // checked as well.
        QCOMPARE(r.error, CannotCreateFileMessage(blocked));
        QCOMPARE(r.error, blocked + QStringLiteral(" が作成できません！！\r\nフィルが開いているなどの理由が考えられます。"));
    }

    // The second point is self-closing, has lon before lat and an attribute holding an escaped
    // ">"; a comment with a bare "<" sits between points.
    void cutKeepsPointsOnOneLineWhole()
    {
        // Points written on one line, self-closing points and comments between them.
        const QByteArray text = QByteArrayLiteral(
            "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg><trkpt lat=\"1\" lon=\"2\"><time>2024-01-01T00:00:00Z</time></trkpt>"
            "<!-- a < comment --><trkpt lon=\"3\" lat=\"4\" name=\"a&gt;b\"/><trkpt lat=\"5\" lon=\"6\"><time>2024-01-01T00:00:02Z</time>"
            "<extensions><x:y xmlns:x=\"urn:x\">&lt;&amp;</x:y></extensions></trkpt></trkseg></trk></gpx>");
        const GpxTextLayout layout = ScanGpxText(text);
        QVERIFY(layout.ok());
        QCOMPARE(layout.points.size(), 3);
        // The untimed point gives an invalid time, and the third gives 00:00:02 UTC.
        QCOMPARE(GpxPointUtc(layout, layout.points[1]).isValid(), false);
        QCOMPARE(GpxPointUtc(layout, layout.points[2]), QDateTime(QDate(2024, 1, 1), QTime(0, 0, 2), Qt::UTC));
        // The predicate is given each point's index and keeps those for which it returns true;
        // here only index 1 is removed.
        const QByteArray cut = CutGpxPoints(layout, [](qsizetype i) { return i != 1; });
        QVERIFY(wellFormed(cut));
        const GpxParseResult back = parseText(QString::fromUtf8(cut));
        QVERIFY(back.ok());
        QCOMPARE(back.points.size(), 2);
        // The kept point's extension, with its own namespace and entities, and the comment are
        // carried over unchanged.
        QVERIFY(cut.contains("<x:y xmlns:x=\"urn:x\">&lt;&amp;</x:y>"));
        QVERIFY(cut.contains("<!-- a < comment -->"));
    }

    // A text that scans must hold one point; a refused one gives no points.
    void scanRefusesWhatIsNotWellFormed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        const QByteArray seg = "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>";
        QTest::newRow("plain") << "<gpx>" + seg + "</gpx>" << true;
        // An internal DOCTYPE subset with ">" inside an entity value, a CDATA section holding
        // "<a>", a processing instruction, and a comment after the root element are all accepted.
        QTest::newRow("doctype, comment, CDATA, PI")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY e \"x>y\">]>\n<!-- c -->\n<gpx><![CDATA[<a>]]>" + seg
                   + "<?pi x?></gpx>\n<!-- after -->\n"
            << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("mismatched end tag") << "<gpx>" + seg + "</gpxx>" << false;
        QTest::newRow("unclosed") << "<gpx>" + seg << false;
        QTest::newRow("text after the root") << "<gpx>" + seg + "</gpx>junk" << false;
        QTest::newRow("two roots") << "<gpx>" + seg + "</gpx><gpx/>" << false;
        QTest::newRow("unterminated comment") << "<gpx>" + seg + "<!-- </gpx>" << false;
        QTest::newRow("unquoted attribute") << QByteArray("<gpx a=1></gpx>") << false;
        QTest::newRow("attributes without blank") << QByteArray("<gpx a=\"1\"b=\"2\"></gpx>") << false;
        QTest::newRow("< in attribute") << QByteArray("<gpx a=\"<\"></gpx>") << false;
        QTest::newRow("truncated tag") << QByteArray("<gpx><trk") << false;
    }
    void scanRefusesWhatIsNotWellFormed()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        const GpxTextLayout layout = ScanGpxText(text);
        QCOMPARE(layout.ok(), ok);
        QCOMPARE(layout.points.size(), ok ? 1 : 0);
        // Removing every point must still leave well-formed text.
        if (ok)
            QVERIFY(wellFormed(CutGpxPoints(layout, [](qsizetype) { return false; })));
    }

    // ---- Join -----------------------------------------------------------------------------------------

    void joinOrdersFilesByTheirFirstPointsTime()
    {
        // The afternoon file listed first; its header (track name) is the joined file's.
        GpxStyle afternoonStyle;
        afternoonStyle.trackName = QStringLiteral("Afternoon & <more>");
        const QString afternoon = writeGpx(QStringLiteral("pm.gpx"), makeGpxText(3, afternoonStyle, 0, 13));
        GpxStyle morningStyle;
        morningStyle.trackName = QStringLiteral("Morning");
        morningStyle.lineEnd = QStringLiteral("\n");
        morningStyle.segments = 2;
        const QString morning = writeGpx(QStringLiteral("am.gpx"), makeGpxText(4, morningStyle, 0, 8));
        const QString target = m_tmp.filePath(QStringLiteral("joined.gpx"));

        const SaveGpxResult r = JoinGpxFiles({afternoon, morning}, target);
        QVERIFY2(r.ok(), qPrintable(r.error));
        // 3 + 4 = 7 points.
        QCOMPARE(r.pointCount, 7);
        const QByteArray bytes = readFile(target);
        // The joined file starts with a UTF-8 byte-order mark.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QString why;
        QVERIFY2(wellFormed(bytes, &why), qPrintable(why));
        const GpxParseResult back = parseFile(target);
        QVERIFY2(back.ok(), qPrintable(back.error));
        // Every point of both segments of the morning file, then the afternoon file's.
        const QStringList times = utcTexts(back.points);
        QCOMPARE(times, (QStringList{QStringLiteral("2024-05-01T08:00:00.000Z"), QStringLiteral("2024-05-01T08:01:00.000Z"),
                                     QStringLiteral("2024-05-01T08:02:00.000Z"), QStringLiteral("2024-05-01T08:03:00.000Z"),
                                     QStringLiteral("2024-05-01T13:00:00.000Z"), QStringLiteral("2024-05-01T13:01:00.000Z"),
                                     QStringLiteral("2024-05-01T13:02:00.000Z")}));
        // The track name comes from the first listed file and survives its escaping.
        QCOMPARE(back.points.first().name, QStringLiteral("Afternoon & <more>"));
        // The points of both files end up in a single trkseg.
        QCOMPARE(QString::fromUtf8(bytes).count(QStringLiteral("<trkseg>")), 1);
    }

    // late has 12:00Z and 12:01Z; early has 19:00+09:00 and 19:01+09:00, which are 10:00Z and
    // 10:01Z, so early comes first.
    void joinComparesTimesInUtc()
    {
        // 12:00Z is 21:00 in Japan; 19:00+09:00 is 10:00Z and comes first although its text sorts later.
        GpxStyle utc;
        const QString late = writeGpx(QStringLiteral("late.gpx"), makeGpxText(2, utc, 0, 12));
        GpxStyle japan;
        japan.timeSuffix = QStringLiteral("+09:00");
        const QString early = writeGpx(QStringLiteral("early.gpx"), makeGpxText(2, japan, 0, 19));
        const QString target = m_tmp.filePath(QStringLiteral("utc.gpx"));
        QVERIFY(JoinGpxFiles({late, early}, target).ok());
        const GpxParseResult back = parseFile(target);
        QVERIFY(back.ok());
        QCOMPARE(utcTexts(back.points).first(), QStringLiteral("2024-05-01T10:00:00.000Z"));
        QCOMPARE(utcTexts(back.points).last(), QStringLiteral("2024-05-01T12:01:00.000Z"));
    }

    // The plain file starts at 14:00 and the prefixed file with extensions at 09:00, so the
    // prefixed one goes first while the header comes from the plain one.
    void joinCarriesNamespacesAndPrefixes()
    {
        // The header file declares no extension namespace; the other file uses prefixes and extensions.
        const QString plain = writeGpx(QStringLiteral("plain.gpx"), makeGpxText(2, {}, 0, 14));
        GpxStyle garmin;
        garmin.prefix = QStringLiteral("g:");
        garmin.extensions = true;
        const QString prefixed = writeGpx(QStringLiteral("garmin.gpx"), makeGpxText(3, garmin, 0, 9));
        const QString target = m_tmp.filePath(QStringLiteral("ns.gpx"));
        const SaveGpxResult r = JoinGpxFiles({plain, prefixed}, target);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QString why;
        // The namespace-aware check passes only if the output declares every prefix its points
        // use, gpxtpx included.
        QVERIFY2(wellFormed(readFile(target), &why), qPrintable(why));
        const GpxParseResult back = parseFile(target);
        QVERIFY2(back.ok(), qPrintable(back.error));
        QCOMPARE(back.points.size(), 5);
        QCOMPARE(utcTexts(back.points).first(), QStringLiteral("2024-05-01T09:00:00.000Z"));
        QCOMPARE(QString::fromUtf8(readFile(target)).count(QStringLiteral("<gpxtpx:hr>")), 3);
    }

    // The same file listed twice is joined twice: 2 + 2 = 4 points.
    void joinListsDuplicatesTwiceAndRefusesBadFiles()
    {
        const QString a = writeGpx(QStringLiteral("dup.gpx"), makeGpxText(2));
        const QString target = m_tmp.filePath(QStringLiteral("dup-joined.gpx"));
        QVERIFY(JoinGpxFiles({a, a}, target).ok());
        QCOMPARE(parseFile(target).points.size(), 4);

        // A file that is not XML: nothing written, the old target stays.
        const QByteArray before = readFile(target);
        // An element that is never closed: the join must fail, name this file, and leave the
        // previous target byte for byte.
        const QString bad = writeGpx(QStringLiteral("bad.gpx"), QStringLiteral("<gpx><trk><trkseg><trkpt>"));
        const SaveGpxResult r = JoinGpxFiles({a, bad}, target);
        QVERIFY(!r.ok());
        QVERIFY(r.error.contains(bad));
        QCOMPARE(readFile(target), before);

        // An empty list writes nothing.
        const QString none = m_tmp.filePath(QStringLiteral("none.gpx"));
        // An empty list counts as success but creates no file.
        QVERIFY(JoinGpxFiles({}, none).ok());
        QVERIFY(!QFile::exists(none));
    }

    // ---- CSV and KML ----------------------------------------------------------------------------------

    void commaText_data()
    {
        // Fields are quoted when they hold a blank, comma, quote, tab or line break, and quotes
        // are doubled: say "hi" becomes "say ""hi""". Empty text and text without those characters
        // stay bare.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("number") << QStringLiteral("35.1234") << QStringLiteral("35.1234");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << QStringLiteral("IMG 0001.jpg") << QStringLiteral("\"IMG 0001.jpg\"");
        QTest::newRow("comma") << QStringLiteral("a,b") << QStringLiteral("\"a,b\"");
        QTest::newRow("quote") << QStringLiteral("say \"hi\"") << QStringLiteral("\"say \"\"hi\"\"\"");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("\"a\tb\"");
        QTest::newRow("line break") << QStringLiteral("a\r\nb") << QStringLiteral("\"a\r\nb\"");
        QTest::newRow("Japanese") << QStringLiteral("東京都千代田区") << QStringLiteral("東京都千代田区");
    }
    void commaText()
    {
        QFETCH(QString, value);
        QFETCH(QString, field);
        QCOMPARE(CommaTextField(value), field);
    }

    // The grid's text uses CR LF after every line, the last one included, so three rows split into
    // five parts.
    void trackCsvHasTheVisibleColumnsInPlainText()
    {
        load(writeGpx(QStringLiteral("csv.gpx"), makeGpxText(3)));
        GridModels models(*m_db);
        GpxModel *gpx = models.gpx();
        const QString csv = GridCsvText(*gpx);
        const QStringList lines = csv.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5); // header, three rows, nothing after the last CR LF
        QVERIFY(lines.last().isEmpty());
        // The header is built from the visible columns only, each label passed through
        // CommaTextField.
        QStringList labels;
        for (int c = 0; c < gpx->columnCount(); ++c)
            if (gpx->isColumnVisible(c))
                labels.append(CommaTextField(gpx->headerData(c, Qt::Horizontal).toString()));
        QCOMPARE(lines.first(), labels.join(QLatin1Char(',')));
        // Numbers in their general form, not the grid's display format; date-times as stored.
        QCOMPARE(lines[2], QStringLiteral("2,\"2024-05-01 10:01:00\",35.001,139.001,101,Walk"));

        const QString file = m_tmp.filePath(QStringLiteral("track.csv"));
        QVERIFY(WriteCsvFile(file, csv));
        // The file holds the text as UTF-8 with no byte-order mark.
        QCOMPARE(readFile(file), csv.toUtf8()); // UTF-8 without byte-order mark
    }

    // The exports written straight from the table, and straight from the file while it is read, give the
    // bytes that the loaded track grid gives: segments, a point without <ele> or <time>, names with blanks,
    // commas and quotes, equal times; values the grid reads as empty; the other coordinate form and the
    // cached ground elevations when the window shows them.
    void trackExportsWithoutTheGridGiveItsBytes_data()
    {
        // Each row sets the file, optional SQL changes, the coordinate form, the cached-elevation
        // column and whether the file's order matches the grid's.
        QTest::addColumn<QString>("gpx");
        QTest::addColumn<QString>("tableChange"); // SQL run on Gpx after the load
        QTest::addColumn<int>("latLonForm");      // the grid's coordinate form (1 decimal, 0 degrees)
        QTest::addColumn<bool>("gsiColumn");      // the cached-elevation column shown
        QTest::addColumn<bool>("inTimeOrder");    // the file's points in the grid's order
        const QString head = QStringLiteral("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                                            "xmlns=\"http://www.topografix.com/GPX/1/1\">\n");
        // The track name holds a comma and quotes; point 2 has no ele; point 3 has ele 0, a
        // fraction of a second and a name with a blank. Point 4 has a tiny negative latitude, a
        // longitude with 14 decimals and a +09:00 offset; point 5 has ele "1e3"; the second track
        // holds two points at the same time.
        const QString ordered =
            head
            + QStringLiteral(
                "<trk><name>山道, \"朝\"</name><trkseg>\n"
                "<trkpt lat=\"35.1\" lon=\"139.1\"><ele>10.25</ele><time>2020-05-01T01:00:00Z</time></trkpt>\n"
                "<trkpt lat=\"35.1001\" lon=\"139.1001\"><time>2020-05-01T01:00:05Z</time></trkpt>\n"
                "<trkpt lat=\"35.1002\" lon=\"139.1002\"><ele>0</ele><time>2020-05-01T01:00:05.9Z</time>"
                "<name>峠 1</name></trkpt>\n"
                "</trkseg><trkseg>\n"
                "<trkpt lat=\"-0.00001\" lon=\"-179.99999999999999\"><ele>-3.5</ele>"
                "<time>2020-05-01T10:00:06+09:00</time></trkpt>\n"
                "<trkpt lat=\"35.0001220703125\" lon=\"135.0001220703125\"><ele>1e3</ele>"
                "<time>2020-05-01T01:00:07Z</time></trkpt>\n"
                "</trkseg></trk>\n<trk><trkseg>\n"
                "<trkpt lat=\"35.2\" lon=\"139.2\"><ele>101</ele><time>2020-05-02T01:00:00Z</time></trkpt>\n"
                "<trkpt lat=\"35.2\" lon=\"139.2\"><ele>102</ele><time>2020-05-02T01:00:00Z</time></trkpt>\n"
                "</trkseg></trk></gpx>\n");
        // A point without time (the zero date sorts first) and a point before its predecessor.
        const QString unordered =
            head
            + QStringLiteral(
                "<trk><name>Walk</name><trkseg>\n"
                "<trkpt lat=\"35.1\" lon=\"139.1\"><ele>1</ele><time>2020-05-01T01:00:00Z</time></trkpt>\n"
                "<trkpt lat=\"35.2\" lon=\"139.2\"><ele>2</ele><time>2020-05-01T00:59:00Z</time></trkpt>\n"
                "<trkpt lat=\"35.3\" lon=\"139.3\"><ele>3</ele></trkpt>\n"
                "</trkseg></trk></gpx>\n");
        QTest::newRow("as loaded") << ordered << QString() << 1 << false << true;
        QTest::newRow("out of time order") << unordered << QString() << 1 << false << false;
        // Point 2 loses its elevation and name; point 3 gets a non-numeric latitude, a longitude
        // stored as text and no JST.
        QTest::newRow("empty and text values in the table")
            << ordered << QStringLiteral("UPDATE Gpx SET Ele = NULL, Name = NULL WHERE ID = 2; "
                                         "UPDATE Gpx SET Lat = 'x', Lon = '12.5', JST = NULL WHERE ID = 3")
            << 1 << false << true;
        // The degrees form with the cached-elevation column shown; the cached entry at 35.1/139.1
        // matches the first point, so 12.3 must appear in the CSV.
        QTest::newRow("degrees form, cached elevations") << ordered << QString() << 0 << true << true;
    }
    void trackExportsWithoutTheGridGiveItsBytes()
    {
        QFETCH(QString, gpx);
        QFETCH(QString, tableChange);
        QFETCH(int, latLonForm);
        QFETCH(bool, gsiColumn);
        QFETCH(bool, inTimeOrder);
        const QString file = writeGpx(QStringLiteral("exports.gpx"), gpx);
        load(file);
        // Statements are split on "; " exactly, so each row's SQL must use that separator.
        for (const QString &statement : tableChange.split(QStringLiteral("; "), Qt::SkipEmptyParts))
            QVERIFY(m_db->exec(statement));
        // The elevation cache is cleared on every row so an earlier row's entry cannot show up.
        m_db->exec(QStringLiteral("DELETE FROM RevGeoMetriHistory"));
        if (gsiColumn)
            QVERIFY(m_db->exec(QStringLiteral("INSERT INTO RevGeoMetriHistory (Service, Lat, Lon, Elevation) "
                                              "VALUES ('GsiGo_Elevation', '35.1', '139.1', '12.3')")));
        GridModels models(*m_db);
        GpxModel &grid = *models.gpx();
        grid.setLatLonForm(latLonForm);
        grid.setColumnVisible(GpxModel::GsiGoAboveSeaLevel2, gsiColumn);
        // The grid's own CSV and KML bytes are the reference for the writers that do not use the
        // grid.
        const QByteArray csv = GridCsvText(grid).toUtf8();
        const QByteArray kml = TrackKmlText(KmlPointsOfGrid(grid), TrackLineStyle()).toUtf8();
        if (gsiColumn)
            QVERIFY(csv.contains(",12.3,"));

        const QString csvFile = m_tmp.filePath(QStringLiteral("table.csv"));
        const QString kmlFile = m_tmp.filePath(QStringLiteral("table.kml"));
        QVERIFY(WriteTrackCsvFile(*m_db, grid, csvFile));
        QCOMPARE(readFile(csvFile), csv);
        QVERIFY(WriteTrackKmlFile(*m_db, kmlFile, TrackLineStyle()));
        QCOMPARE(readFile(kmlFile), kml);

        // Straight from the file: only what a new window shows, and only a file in the grid's order; any
        // other writes nothing.
        if (!tableChange.isEmpty() || latLonForm != 1 || gsiColumn)
            return;
        const QString fromFileCsv = m_tmp.filePath(QStringLiteral("file.csv"));
        const QString fromFileKml = m_tmp.filePath(QStringLiteral("file.kml"));
        QFile::remove(fromFileCsv);
        QFile::remove(fromFileKml);
        // For the unordered file both writers return false and leave no file; for the ordered one
        // they must give the grid's bytes.
        QCOMPARE(WriteTrackCsvFromGpx(file, fromFileCsv), inTimeOrder);
        QCOMPARE(WriteTrackKmlFromGpx(file, fromFileKml, TrackLineStyle()), inTimeOrder);
        QCOMPARE(QFile::exists(fromFileCsv), inTimeOrder);
        QCOMPARE(QFile::exists(fromFileKml), inTimeOrder);
        if (inTimeOrder) {
            QCOMPARE(readFile(fromFileCsv), csv);
            QCOMPARE(readFile(fromFileKml), kml);
        }
    }

    // Two photos: the first with a position and a blank in its file name, the second without a
    // position.
    void photoCsvAddsPlaceNames()
    {
        m_db->exec(QStringLiteral("DELETE FROM Exif"));
        m_db->exec(QStringLiteral("INSERT INTO Exif (SourceFile, FileName, DateTimeOriginal, GPSLatitude, GPSLongitude) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {QStringLiteral("/p/IMG 1.jpg"), QStringLiteral("IMG 1.jpg"), QStringLiteral("2024-05-01 10:00:00"),
                    35.6581, 139.7017});
        m_db->exec(QStringLiteral("INSERT INTO Exif (SourceFile, FileName, DateTimeOriginal) VALUES (?, ?, ?)"),
                   {QStringLiteral("/p/IMG2.jpg"), QStringLiteral("IMG2.jpg"), QStringLiteral("2024-05-01 10:05:00")});
        GridModels models(*m_db);
        QStringList asked;
        // The lookup records each position it is asked for, as text, and always returns the same
        // place name.
        const std::optional<QString> csv = PhotoCsvText(*models.exifInq(), [&](const QString &lat, const QString &lon) {
            asked.append(lat + QLatin1Char('/') + lon);
            return PlaceNameLookupResult{QStringLiteral("東京都 渋谷区"), QString()};
        });
        QVERIFY(csv);
        QCOMPARE(asked, QStringList{QStringLiteral("35.6581/139.7017")}); // a photo without position is not looked up
        const QStringList lines = csv->split(QStringLiteral("\r\n"));
        // The place name is the last column, after a header ending in its label.
        QVERIFY(lines[0].endsWith(QStringLiteral(",地名")));
        QVERIFY(lines[1].contains(QStringLiteral("\"IMG 1.jpg\"")));
        // The place name is quoted because of its blank; the photo without a position ends with an
        // empty field.
        QVERIFY(lines[1].endsWith(QStringLiteral(",\"東京都 渋谷区\"")));
        QVERIFY(lines[2].endsWith(QLatin1Char(',')));
        m_db->exec(QStringLiteral("DELETE FROM Exif"));
    }

    // Yes continues without names and Abort gives no CSV.
    void photoCsvStopsAtTheFirstFailedName_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("go on without names") << int(PromptButton::Yes);
        QTest::newRow("stop") << int(PromptButton::Abort);
    }
    void photoCsvStopsAtTheFirstFailedName()
    {
        m_db->exec(QStringLiteral("DELETE FROM Exif"));
        // Four photos, each with a position, one minute apart.
        for (int i = 0; i < 4; ++i) {
            m_db->exec(QStringLiteral("INSERT INTO Exif (SourceFile, FileName, DateTimeOriginal, GPSLatitude, GPSLongitude) "
                                      "VALUES (?, ?, ?, ?, ?)"),
                       {QStringLiteral("/p/IMG%1.jpg").arg(i), QStringLiteral("IMG%1.jpg").arg(i),
                        QStringLiteral("2024-05-01 10:0%1:00").arg(i), 35.0 + i, 139.0});
        }
        QFETCH(int, answer);
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        // Every question gets this row's answer.
        prompt.answer(PromptButton(answer));
        GridModels models(*m_db);
        int lookups = 0;
        // The first photo has its name; the service fails at the second, as a hung one would each time.
        const std::optional<QString> csv = PhotoCsvText(*models.exifInq(), [&](const QString &, const QString &) {
            ++lookups;
            if (lookups == 1)
                return PlaceNameLookupResult{QStringLiteral("東京都"), QString()};
            return PlaceNameLookupResult{QString(), QStringLiteral("http://x/ から 3 秒以内に応答がありませんでした")};
        });
        // After the first failure no other photo is looked up, whichever the answer.
        QCOMPARE(lookups, 2); // no request after the failed one
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().kind, PromptKind::Confirmation);
        // The one question carries the service's message between the program's own lines,
        // separated by CR LF.
        QCOMPARE(prompt.asked().first().text,
                 QStringLiteral("地名を取得できませんでした。\r\nhttp://x/ から 3 秒以内に応答がありませんでした\r\n\r\n"
                                "地名なしでCSVへの出力を続けますか？"));
        QCOMPARE(prompt.asked().first().buttons, (QList<PromptButton>{PromptButton::Yes, PromptButton::Abort}));
        if (PromptButton(answer) == PromptButton::Abort) {
            QVERIFY(!csv);
        } else {
            QVERIFY(csv);
            const QStringList lines = csv->split(QStringLiteral("\r\n"));
            // With Yes the remaining three photos get an empty place-name field.
            QCOMPARE(lines.size(), 6); // header, four photos, the empty text after the last line break
            QVERIFY(lines[1].endsWith(QStringLiteral(",東京都")));
            for (int i = 2; i <= 4; ++i)
                QVERIFY2(lines[i].endsWith(QLatin1Char(',')), qPrintable(lines[i]));
        }
        m_db->exec(QStringLiteral("DELETE FROM Exif"));
    }

    // The setting's last six hex digits are kept and "80" is put before them: $00123456 gives
    // 80123456. An absent or unreadable setting gives 80FF0000.
    void kmlColourText_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("kml");
        QTest::newRow("absent: blue") << QString() << QStringLiteral("80FF0000");
        QTest::newRow("red") << QStringLiteral("$000000FF") << QStringLiteral("800000FF");
        QTest::newRow("white") << QStringLiteral("$00FFFFFF") << QStringLiteral("80FFFFFF");
        QTest::newRow("green-ish") << QStringLiteral("$00123456") << QStringLiteral("80123456");
        QTest::newRow("unreadable: blue") << QStringLiteral("pink") << QStringLiteral("80FF0000");
    }
    void kmlColourText()
    {
        QFETCH(QString, setting);
        QFETCH(QString, kml);
        // Erasing the section first keeps an earlier row's value out of the absent row.
        IniFile ini(m_tmp.filePath(QStringLiteral("colour.ini")));
        ini.eraseSection(QStringLiteral("GeoJson"));
        // A null setting stands for the absent row, so nothing is written for it.
        if (!setting.isNull())
            ini.writeString(QStringLiteral("GeoJson"), QStringLiteral("LineColor"), setting);
        QCOMPARE(KmlColorText(ReadTrackLineStyle(ini).color), kml);
    }

    // A hostile track name, and no elevation on point 2, which must come out as 0 in the
    // coordinates.
    void kmlParsesAndHoldsEveryPoint()
    {
        GpxStyle hostile;
        hostile.trackName = QStringLiteral("\"Tom's\" <walk> & run");
        load(writeGpx(QStringLiteral("kml.gpx"), makeGpxText(4, hostile)));
        m_db->exec(QStringLiteral("UPDATE Gpx SET Ele = NULL WHERE ID = 2"));
        GridModels models(*m_db);
        TrackLineStyle style;
        style.width = 7;
        const QString kml = TrackKmlText(KmlPointsOfGrid(*models.gpx()), style);
        QVERIFY(kml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")));
        QVERIFY(kml.contains(QStringLiteral("  <color>80FF0000</color>\r\n  <width>7</width>\r\n")));
        // Coordinates are longitude, latitude, elevation, one point per CR LF line, with numbers
        // in their shortest form: 139,35,100.
        QVERIFY(kml.contains(QStringLiteral("<coordinates>\r\n139,35,100\r\n139.001,35.001,0\r\n")));

        QDomDocument doc;
        // Parsed with namespace processing, so the KML 2.2 namespace must be declared on the root
        // element.
        QVERIFY(doc.setContent(kml.toUtf8(), true));
        QCOMPARE(doc.documentElement().namespaceURI(), QStringLiteral("http://www.opengis.net/kml/2.2"));
        const QString coordinates = doc.elementsByTagNameNS(QStringLiteral("http://www.opengis.net/kml/2.2"),
                                                            QStringLiteral("coordinates"))
                                        .at(0)
                                        .toElement()
                                        .text()
                                        .trimmed();
        // The four points give four coordinate lines once the surrounding line breaks are trimmed.
        QCOMPARE(coordinates.split(QLatin1Char('\n')).size(), 4);
    }

    // A write that fails returns false and fills in why; the earlier keep.csv keeps its contents.
    void writesAreWholeOrNothing()
    {
        const QString file = m_tmp.filePath(QStringLiteral("keep.csv"));
        QVERIFY(WriteCsvFile(file, QStringLiteral("old")));
        // A directory of that name cannot be replaced: the error is reported.
        const QString dir = m_tmp.filePath(QStringLiteral("adir.csv"));
        QVERIFY(QDir().mkpath(dir));
        QString why;
        QVERIFY(!WriteCsvFile(dir, QStringLiteral("new"), &why));
        QVERIFY(!why.isEmpty());
        QCOMPARE(readFile(file), QByteArray("old"));
    }

    // ---- ExifTool's CSV of the folder ------------------------------------------------------------------

    void exifToolCsvOfTheFolder()
    {
        // A folder name with a blank and "-x", and file names with a blank and an apostrophe, must
        // still reach ExifTool as paths.
        const QString photos = m_tmp.filePath(QStringLiteral("photos -x"));
        QVERIFY(QDir().mkpath(photos));
        QVERIFY(WriteFixtureJpeg(photos + QStringLiteral("/a 1.jpg"), FixtureJpeg::Red8x8));
        QVERIFY(WriteFixtureJpeg(photos + QStringLiteral("/b'2.jpg"), FixtureJpeg::Red8x8));
        const QString csv = m_tmp.filePath(QStringLiteral("all exif.csv"));
        writeFile(csv, "old");

        const ExifAllCsvResult r = WriteExifAllCsv(photos, csv);
        QVERIFY2(r.ok(), qPrintable(r.error));
        const QString text = QString::fromUtf8(readFile(csv));
        // The CSV starts with ExifTool's SourceFile column and lists both photos.
        QVERIFY(text.startsWith(QStringLiteral("SourceFile,")));
        QVERIFY(text.contains(QStringLiteral("a 1.jpg")));
        QVERIFY(text.contains(QStringLiteral("b'2.jpg")));
        // The command file holds the command, and no partial output is left beside the target.
        QVERIFY(QFile::exists(RunWorkFile(ExifAllCsvCommandFile)));
        // The pattern matches hidden files named after the target; none may remain after a
        // successful run.
        QCOMPARE(QDir(m_tmp.path()).entryList({QStringLiteral(".all exif.csv.*")}, QDir::Hidden | QDir::Files).size(), 0);

        // A folder that does not exist: ExifTool lists nothing, the old file stays.
        writeFile(csv, "old");
        // A folder that does not exist gives an error, and the earlier "old" content of the CSV
        // stays.
        const ExifAllCsvResult missing = WriteExifAllCsv(m_tmp.filePath(QStringLiteral("no such folder")), csv);
        QVERIFY(!missing.ok());
        QCOMPARE(readFile(csv), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestTrackTools)
#include "test_tracktools.moc"
