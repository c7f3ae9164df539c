#pragma once
// The common ground of the three grid models: field definitions (name, label, width, format, visibility,
// alignment, kind) and a read-only table model that keeps raw values and display text apart.
//
// Every model holds all of its fields in display order, hidden ones included; the view hides the columns
// for which isColumnVisible() is false and follows columnVisibilityChanged().
//
// Roles of data():
// - Qt::DisplayRole     the display text (number formats applied, null values empty);
// - RawValueRole        the raw value: double, qint64, date-time text "yyyy-mm-dd hh:mm:ss" or text;
//                       a null QVariant when the value is empty;
// - PlainTextRole       the raw value as plain text (numbers in general form, date-times as stored),
//                       what the grid CSV exports write;
// - Qt::ForegroundRole  the row's text colour (models that colour rows), else none;
// - Qt::BackgroundRole  the marked-row background (MarkedRowColor), else none;
// - Qt::FontRole        a bold font for the marked cell, else none;
//   these three only once a GridStyle is set (the window's: brushes and fonts); without one they are none;
// - Qt::TextAlignmentRole the field's alignment.
// headerData(col, Horizontal): DisplayRole the label, FieldNameRole the field name.

#include "base/RgbColor.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// Custom item roles of the grid models.
inline constexpr int RawValueRole = Qt::UserRole + 1;
inline constexpr int PlainTextRole = Qt::UserRole + 2;
inline constexpr int FieldNameRole = Qt::UserRole + 3; // headerData only

// The values of the style roles. The models decide colours and boldness in plain values; the style turns
// them into what a view paints (the window library's gives QBrush and QFont).
class GridStyle
{
public:
    virtual ~GridStyle() = default;
    // The value of Qt::ForegroundRole or Qt::BackgroundRole for a colour.
    virtual QVariant brush(const RgbColor &color) const = 0;
    // The value of Qt::FontRole for a bold cell.
    virtual QVariant boldFont() const = 0;
};

enum class FieldKind {
    Stored,     // a column of the dataset's SQL
    Calculated, // computed from the row's own columns
    Lookup,     // read from another dataset by a key of the row
};

enum class FieldType {
    Integer,
    Float,    // display through a FormatFloat pattern
    DateTime, // stored text "yyyy-mm-dd hh:mm:ss"; shown as stored unless a time pattern is given
    Text,
};

struct GridField
{
    QString name;
    QString label;              // column title
    int width = 0;              // display width in characters (0: none given)
    FieldType type = FieldType::Text;
    QString format;             // FormatFloat pattern (Float) or QDateTime pattern (DateTime); empty: as is
    bool visible = true;        // initial visibility
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    FieldKind kind = FieldKind::Stored;
    // A value whose display text is the widest the column can show (Float: a number shown through the
    // current format; Text: the text itself); null when the column's given width suffices.
    QVariant widest;
};

class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QList<GridField> &fields() const { return m_fields; }
    const GridField &field(int column) const { return m_fields.at(column); }
    QString fieldName(int column) const { return m_fields.at(column).name; }
    // Column of a field by name; -1 when the model has no such field.
    int columnOf(const QString &name) const;

    // Raw value / display text of one cell (null / empty outside the table).
    QVariant rawValue(int row, int column) const;
    QVariant rawValue(int row, const QString &fieldName) const;
    QString displayText(int row, int column) const;

    // The current display format of a column (changed by the digit settings).
    QString format(int column) const { return m_formats.at(column); }
    // The widest text the column can show in its current format; empty when none is known.
    QString widestText(int column) const;

    bool isColumnVisible(int column) const { return m_visible.at(column); }
    // Shows or hides a column (e.g. the cached-elevation look-up after an elevation run).
    void setColumnVisible(int column, bool visible);

    // The current row of the grid showing this model, -1 for none: the models that mark it use it.
    int currentRow() const { return m_currentRow; }
    virtual void setCurrentRow(int row);

    // The style that answers the style roles (not owned; it must outlive the model); none: no style roles.
    void setStyle(const GridStyle *style);

Q_SIGNALS:
    void columnVisibilityChanged(int column, bool visible);

protected:
    GridModel(QList<GridField> fields, QObject *parent);

    virtual int rows() const = 0;
    // The raw value of a cell inside the table; a null QVariant for empty values.
    virtual QVariant value(int row, int column) const = 0;
    // Row colouring; none by default.
    virtual std::optional<RgbColor> foreground(int row) const;
    virtual std::optional<RgbColor> background(int row) const;
    virtual bool isBold(int row, int column) const;

    // Changes a column's display format and repaints it.
    void setFormat(int column, const QString &format);
    // Repaints whole rows for the given role (one signal per contiguous range).
    void rowsChanged(int first, int last, const QList<int> &roles);
    void allRowsChanged(const QList<int> &roles);
    void columnChanged(int column, const QList<int> &roles);

private:
    QList<GridField> m_fields;
    QList<QString> m_formats;
    QList<bool> m_visible;
    int m_currentRow = -1;
    const GridStyle *m_style = nullptr;
};

// The plain text of a raw value: numbers in general form (at most 15 significant digits, no exponent,
// no trailing zeros), everything else as its text; empty for null.
QString PlainText(const QVariant &raw);

// A stored value as a grid types it by its field's type; null, and a value that does not convert, give null.
QVariant ValueAsFieldType(const QVariant &value, FieldType type);
