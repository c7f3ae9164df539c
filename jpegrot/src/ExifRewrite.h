// EXIF data that follows a transform: orientation reset, pixel dimensions, exchanged X/Y pairs, the thumbnail.
#pragma once

#include "BitStreamFile.h"
#include "RotationMode.h"

#include <cstdint>
#include <span>
#include <vector>

namespace rotaq {

struct TExifRewriteParams {
    TRotationMode mode = rmNone;
    int width = 0, height = 0;              // frame size of the input image
    int outputWidth = 0, outputHeight = 0;  // frame size written out, in the input's orientation
    bool trimToMcu = false;
    bool rotateThumbnail = false;
    int thumbnailDepth = 0;                 // nesting of the image that holds this segment (0: the main image)
};

// Rewrites one APP1 segment. segment runs from the segment's length word to its end (the marker 0xFFE1 is not
// part of it); its length word is not trusted, the span's size is. Returns the new segment from its length word
// on, with the length word set. A segment that is not EXIF comes back unchanged.
//
// The TIFF structure is walked once front to back (IFD0, Exif IFD, IFD1, thumbnail) and only the values below
// change, so every offset stays valid:
// - IFD0 Orientation becomes 1.
// - With trimming, PixelXDimension / PixelYDimension get the output size in their own type.
// - A JPEG thumbnail is transformed with the same mode (for quarter turns only with rotateThumbnail) and its
//   length tag follows; a thumbnail that cannot be transformed, or whose new size would not fit the segment's
//   length word, stays as it was.
// - Quarter turns exchange the X and Y entries of the pixel dimensions and of IFD0's resolution, and with a
//   rotated thumbnail those of IFD1's size and resolution and of the focal-plane resolution.
// Nothing outside the segment is read or written: where an offset leaves the segment or points back to a part
// already walked, the rest of the segment is copied unchanged.
std::vector<uint8_t> RewriteExif(std::span<const uint8_t> segment, const TExifRewriteParams& params);

// Looks at the file's first EXIF segment before the scan and, for orientation 3, 6 or 8, sets mode to
// rmRotate180, rmRight90 or rmLeft90; otherwise leaves mode as it is. A file that does not start with 0xFFD8 gets
// a plain message.
void ReadOrientationMode(const TMemoryStream& input, TRotationMode& mode, const TMessageProc& onMessage);

}  // namespace rotaq
