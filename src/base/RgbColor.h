#pragma once
// A colour as the core carries it: red, green and blue from 0 to 255. The core only stores and passes colours
// (settings, summary lines, grid rows, KML and map texts); the window library turns them into QColor.

struct RgbColor
{
    int red = 0;
    int green = 0;
    int blue = 0;

    friend constexpr bool operator==(const RgbColor &, const RgbColor &) = default;
};

inline constexpr RgbColor BlackColor{0, 0, 0};
// The update classes in the summary and the grids (also the settings' default row colours): interpolated
// between two points, nearest point, not updated.
inline constexpr RgbColor InterpolatedColor{0, 0, 119};
inline constexpr RgbColor NearestColor{0, 128, 0};
inline constexpr RgbColor NotUpdatedColor{208, 0, 0};
// Background of the selected photo/analysis row and of the track rows that belong to the selected photo:
// the inactive-caption colour of the Windows default scheme.
inline constexpr RgbColor MarkedRowColor{191, 205, 219};
