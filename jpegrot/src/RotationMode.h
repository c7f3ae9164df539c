// The six lossless transforms of rotaq_cui.
#pragma once

#include <cstdint>

namespace rotaq {

enum TRotationMode : uint8_t {
    rmNone = 0,       // no change
    rmRight90 = 1,    // 90 degrees clockwise
    rmLeft90 = 2,     // 90 degrees counter-clockwise
    rmRotate180 = 3,
    rmMirrorLR = 4,   // left-right mirror
    rmMirrorTB = 5,   // top-bottom mirror
};

// The quarter turns exchange width and height.
inline bool IsQuarterTurn(TRotationMode mode) { return mode == rmRight90 || mode == rmLeft90; }

}  // namespace rotaq
