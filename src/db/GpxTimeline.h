#pragma once
// The track's JST times as one sorted array, for the matching analysis: looking up the points around 100,000
// photo times in memory costs a fraction of walking the Gpx(JST) index once more for every analysis. The data
// module keeps the last one read while no row of its connection changed (TKartolinDB::gpxTimeline), so that
// analysing again with another correction does not read the track again; the up/down analysis that follows
// every load of a track hands over the one it built on its way (TKartolinDB::adoptGpxTimeline).

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class SqliteStatement;
class TKartolinDB;

class GpxTimeline
{
public:
    // Reads Gpx once along its JST index; null (with the reason) when the statement fails.
    static std::shared_ptr<const GpxTimeline> read(const TKartolinDB &db, QString *error = nullptr);

    // The same timeline from rows that another statement reads anyway, every row of Gpx in JST order (null JSTs
    // first, then SQLite's order of values; the order among equal JSTs does not matter): the up/down analysis
    // walks the whole track so after every load.
    class Builder
    {
    public:
        Builder();
        // The row's JST in the column; before anything else reads that column, since reading a number as text
        // would change its type.
        void add(const SqliteStatement &row, int column);
        std::shared_ptr<const GpxTimeline> finish();

    private:
        std::shared_ptr<GpxTimeline> m_timeline;
    };

    // Every row of Gpx, with or without a JST.
    qint64 rowCount() const { return m_rowCount; }
    // True when every JST that is not null is a text of the plain form "yyyy-mm-dd hh:mm:ss" (digits where the
    // form has them). Only then does keys() hold them all; other tracks are searched with SQL.
    bool searchable() const { return m_searchable; }
    // The distinct JSTs as their plain keys, ascending: the order of the texts, as SQLite compares them.
    const std::vector<quint64> &keys() const { return m_keys; }

    // The 14 digits of a plain "yyyy-mm-dd hh:mm:ss" text read as one number: two such texts compare as their
    // keys do. None for any other text.
    static std::optional<quint64> plainKey(QByteArrayView text);
    static std::optional<quint64> plainKey(const std::string &text)
    {
        return plainKey(QByteArrayView(text.data(), qsizetype(text.size())));
    }
    // The text of a plain key (19 characters).
    static void keyText(quint64 key, std::string &text);

private:
    qint64 m_rowCount = 0;
    bool m_searchable = true;
    std::vector<quint64> m_keys;
};
