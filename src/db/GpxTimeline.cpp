/*
 * Turns the Gpx table's JST texts into one ascending array of numeric keys for in-memory lookups.
 * The Builder takes rows already in JST order, counts every row and keeps each distinct key once.
 * The first non-null JST that is not a plain text marks the whole timeline unsearchable, and from
 * then on rows are only counted. finish() hands the timeline over and leaves the Builder empty.
 * read() drives a Builder from its own ordered query.
 */
#include "db/GpxTimeline.h"

#include "db/SqliteStatement.h"

#include <utility>

namespace {

// Offsets of the 14 digits in "yyyy-mm-dd hh:mm:ss", skipping the separators at 4, 7, 10, 13 and
// 16.
constexpr int DigitAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};

} // namespace

std::optional<quint64> GpxTimeline::plainKey(QByteArrayView text)
{
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':'
        || text[16] != ':')
        return std::nullopt;
    quint64 key = 0;
    for (int i : DigitAt) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Digits are taken left to right, so the key is the decimal number yyyymmddhhmmss.
        // Fourteen digits stay below 10^14, well inside 64 bits. Fixed widths make numeric order
        // equal text order.
        key = key * 10 + quint64(c - '0');
    }
    return key;
}

void GpxTimeline::keyText(quint64 key, std::string &text)
{
    text.resize(19);
    char *out = text.data();
    auto two = [](char *at, unsigned value) {
        at[0] = char('0' + value / 10);
        at[1] = char('0' + value % 10);
    };
    // date is yyyymmdd and time is hhmmss. The year is written as two two-digit halves: date /
    // 1'000'000 gives the century digits and the next pair gives the rest.
    const auto date = unsigned(key / 1'000'000), time = unsigned(key % 1'000'000);
    two(out, date / 1'000'000);
    two(out + 2, date / 10'000 % 100);
    out[4] = '-';
    two(out + 5, date / 100 % 100);
    out[7] = '-';
    two(out + 8, date % 100);
    out[10] = ' ';
    two(out + 11, time / 10'000);
    out[13] = ':';
    two(out + 14, time / 100 % 100);
    out[16] = ':';
    two(out + 17, time % 100);
}

GpxTimeline::Builder::Builder() : m_timeline(std::make_shared<GpxTimeline>()) {}

void GpxTimeline::Builder::add(const SqliteStatement &row, int column)
{
    GpxTimeline &timeline = *m_timeline;
    ++timeline.m_rowCount;
    // Null JSTs are counted but add no key. Once unsearchable, later rows skip parsing.
    if (!timeline.m_searchable || row.columnIsNull(column))
        return;
    // A number or blob is never plain. The type is checked first so that a number is not read as
    // text.
    const std::optional<quint64> key = row.columnIsText(column) ? plainKey(row.columnText(column)) : std::nullopt;
    if (!key) {
        timeline.m_searchable = false;
        return;
    }
    // Rows arrive sorted, so equal keys are adjacent, and comparing with the last key is enough to
    // drop duplicates.
    if (timeline.m_keys.empty() || timeline.m_keys.back() != *key)
        timeline.m_keys.push_back(*key);
}

std::shared_ptr<const GpxTimeline> GpxTimeline::Builder::finish()
{
    // Swapping with an empty vector releases the memory, which clear() would keep.
    if (!m_timeline->m_searchable)
        std::vector<quint64>().swap(m_timeline->m_keys);
    else
        m_timeline->m_keys.shrink_to_fit();
    // std::exchange puts a fresh timeline in place, so a reused Builder starts from zero rows.
    return std::exchange(m_timeline, std::make_shared<GpxTimeline>());
}

std::shared_ptr<const GpxTimeline> GpxTimeline::read(const TKartolinDB &db, QString *error)
{
    Builder timeline;
    // Null JSTs come first in the index; numbers before texts, blobs after them.
    SqliteStatement q(db, "Select JST From Gpx Order By JST");
    while (q.next())
        timeline.add(q, 0);
    if (q.failed()) {
        if (error)
            *error = q.errorMessage();
        // A failed read discards the keys gathered so far.
        return nullptr;
    }
    return timeline.finish();
}
