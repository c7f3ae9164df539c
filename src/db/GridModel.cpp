/*
 * Base table model for the grids. The constructor copies each field's format and visibility into
 * per-column lists that can later change while the field definitions stay fixed. data() routes
 * each role to displayText(), value(), PlainText() or the subclass colour and bold hooks, the last
 * three only through a set GridStyle. The protected change helpers turn format and style changes
 * into dataChanged signals over the affected cells.
 */
#include "db/GridModel.h"

#include "db/Formats.h"
#include "db/KartolinDB.h"

GridModel::GridModel(QList<GridField> fields, QObject *parent)
    : QAbstractTableModel(parent), m_fields(std::move(fields))
{
    // Formats and visibility are kept apart from m_fields so that setFormat() and
    // setColumnVisible() can change them per column.
    for (const GridField &f : m_fields) {
        m_formats.append(f.format);
        m_visible.append(f.visible);
    }
}

// A flat table: any valid parent has no children.
int GridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows(); }

int GridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_fields.size()); }

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    // value() is only ever called for cells inside the table; this guard keeps subclasses from
    // seeing out-of-range rows.
    if (!index.isValid() || index.row() >= rows() || index.column() >= columnCount())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, column);
    case RawValueRole:
        return value(row, column);
    case PlainTextRole:
        return PlainText(value(row, column));
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        // Without a style, the subclass colour hooks are not even asked.
        if (!m_style)
            return {};
        const std::optional<RgbColor> color = role == Qt::ForegroundRole ? foreground(row) : background(row);
        // A row without a colour gives an empty QVariant, so the view uses its default.
        return color ? m_style->brush(*color) : QVariant();
    }
    case Qt::FontRole:
        return m_style && isBold(row, column) ? m_style->boldFont() : QVariant();
    case Qt::TextAlignmentRole:
        // The alignment flags are returned as a plain int in the QVariant.
        return QVariant::fromValue(int(m_fields.at(column).alignment));
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections outside the fields fall back to the base class answer.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return m_fields.at(section).label;
    case FieldNameRole:
        return m_fields.at(section).name;
    default:
        return {};
    }
}

int GridModel::columnOf(const QString &name) const
{
    // Linear search that returns the first field with that name.
    for (int c = 0; c < m_fields.size(); ++c) {
        if (m_fields.at(c).name == name)
            return c;
    }
    return -1;
}

QVariant GridModel::rawValue(int row, int column) const
{
    if (row < 0 || row >= rows() || column < 0 || column >= columnCount())
        return {};
    return value(row, column);
}

QVariant GridModel::rawValue(int row, const QString &fieldName) const { return rawValue(row, columnOf(fieldName)); }

QString GridModel::widestText(int column) const
{
    const GridField &f = m_fields.at(column);
    if (f.widest.isNull())
        return {};
    // A Float widest value goes through the current format, so the measured width follows the
    // digit settings. With an empty format it is shown as its own text.
    if (f.type == FieldType::Float && !m_formats.at(column).isEmpty())
        return FormatFloat(m_formats.at(column), f.widest.toDouble());
    return f.widest.toString();
}

QString GridModel::displayText(int row, int column) const
{
    const QVariant raw = rawValue(row, column);
    if (raw.isNull())
        return {};
    const QString &pattern = m_formats.at(column);
    switch (m_fields.at(column).type) {
    case FieldType::Float:
        // With no pattern the number shows in general form, e.g. 139.0 as "139".
        return pattern.isEmpty() ? PlainText(raw) : FormatFloat(pattern, raw.toDouble());
    case FieldType::DateTime: {
        if (pattern.isEmpty())
            return raw.toString();
        const QDateTime dt = TKartolinDB::ParseDateTime(raw);
        // ParseDateTime gives a UTC value, so the pattern shows the stored fields unshifted. Text
        // that does not parse is shown as stored.
        return dt.isValid() ? dt.toString(pattern) : raw.toString();
    }
    case FieldType::Integer:
    case FieldType::Text:
        break;
    }
    // Integer and Text values show as plain text.
    return PlainText(raw);
}

void GridModel::setColumnVisible(int column, bool visible)
{
    // Out-of-range columns and unchanged visibility emit nothing.
    if (column < 0 || column >= columnCount() || m_visible.at(column) == visible)
        return;
    m_visible[column] = visible;
    Q_EMIT columnVisibilityChanged(column, visible);
}

void GridModel::setCurrentRow(int row)
{
    // Any row outside the table is stored as -1.
    m_currentRow = (row >= 0 && row < rows()) ? row : -1;
}

void GridModel::setStyle(const GridStyle *style)
{
    m_style = style;
    // A new or removed style changes the answers of all three style roles in every row.
    allRowsChanged({Qt::ForegroundRole, Qt::BackgroundRole, Qt::FontRole});
}

std::optional<RgbColor> GridModel::foreground(int) const { return std::nullopt; }

std::optional<RgbColor> GridModel::background(int) const { return std::nullopt; }

bool GridModel::isBold(int, int) const { return false; }

void GridModel::setFormat(int column, const QString &format)
{
    // An unchanged format triggers no repaint. column must be a valid index for at().
    if (m_formats.at(column) == format)
        return;
    m_formats[column] = format;
    columnChanged(column, {Qt::DisplayRole});
}

void GridModel::rowsChanged(int first, int last, const QList<int> &roles)
{
    // With no rows, rows() - 1 is -1 and fails last >= first, so an empty model emits nothing. A
    // model without columns also emits nothing, since it has no valid bottom-right index.
    if (first < 0 || last < first || last >= rows() || columnCount() == 0)
        return;
    Q_EMIT dataChanged(index(first, 0), index(last, columnCount() - 1), roles);
}

void GridModel::allRowsChanged(const QList<int> &roles) { rowsChanged(0, rows() - 1, roles); }

void GridModel::columnChanged(int column, const QList<int> &roles)
{
    // With no rows there is no valid index to signal.
    if (rows() == 0)
        return;
    Q_EMIT dataChanged(index(0, column), index(rows() - 1, column), roles);
}

// Integer and Float convert strictly: "12" becomes 12 and "abc" becomes null. DateTime and Text
// values become their text.
QVariant ValueAsFieldType(const QVariant &value, FieldType type)
{
    if (value.isNull())
        return {};
    bool ok = false;
    switch (type) {
    case FieldType::Integer: {
        const qint64 n = value.toLongLong(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    case FieldType::Float: {
        const double d = value.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    case FieldType::DateTime:
    case FieldType::Text:
        break;
    }
    return value.toString();
}

QString PlainText(const QVariant &raw)
{
    if (raw.isNull())
        return {};
    // Doubles and floats go through CoordinateKeyText, e.g. 35.6581 gives "35.6581". Every other
    // type uses QVariant's own text.
    switch (raw.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return CoordinateKeyText(raw.toDouble());
    default:
        return raw.toString();
    }
}
