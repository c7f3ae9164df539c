/*
 * Supplies the single GridStyle shared by the window's grids: row colours become QBrush values,
 * and the marked cell's font is the default QFont made bold.
 */
#include "db/gui/WindowGridStyle.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace {

class BrushAndFontStyle final : public GridStyle
{
public:
    QVariant brush(const RgbColor &color) const override
    {
        return QBrush(QColor(color.red, color.green, color.blue));
    }
    QVariant boldFont() const override
    {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
};

} // namespace

const GridStyle *WindowGridStyle()
{
    static const BrushAndFontStyle style;
    return &style;
}
