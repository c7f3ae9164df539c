#include "ExifRewrite.h"

#include "JpegRotation.h"

#include <cstring>
#include <optional>

namespace rotaq {

namespace {

// A thumbnail inside a thumbnail's EXIF data is transformed too, but only this many levels deep.
constexpr int kMaxThumbnailDepth = 2;

// Offset of the TIFF header in the segment: length word, "Exif", two zero bytes.
constexpr size_t kTiffStart = 8;

constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagXResolution = 0x011A;
constexpr uint16_t kTagYResolution = 0x011B;
constexpr uint16_t kTagPixelXDimension = 0xA002;
constexpr uint16_t kTagPixelYDimension = 0xA003;
constexpr uint16_t kTagFocalPlaneXResolution = 0xA20E;
constexpr uint16_t kTagFocalPlaneYResolution = 0xA20F;
constexpr uint16_t kTagImageWidth = 0x0100;
constexpr uint16_t kTagImageLength = 0x0101;
constexpr uint16_t kTagCompression = 0x0103;
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kCompressionJpeg = 6;

// The TIFF data of a segment being rewritten in place: reads and writes in the file's byte order, each checked
// against the end of the segment. Offsets are TIFF offsets (from the byte-order word).
class TTiffData {
public:
    TTiffData(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    size_t Size() const { return bytes_.size() - kTiffStart; }
    bool Has(size_t offset, size_t count) const { return offset <= Size() && count <= Size() - offset; }
    void SetLittleEndian(bool little) { little_ = little; }
    bool LittleEndian() const { return little_; }

    uint16_t Word(size_t offset) const
    {
        const uint8_t* p = At(offset);
        return little_ ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t DWord(size_t offset) const
    {
        const uint8_t* p = At(offset);
        return little_ ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                       : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    void SetWord(size_t offset, uint16_t value)
    {
        uint8_t* p = At(offset);
        p[little_ ? 0 : 1] = uint8_t(value);
        p[little_ ? 1 : 0] = uint8_t(value >> 8);
    }
    void SetDWord(size_t offset, uint32_t value)
    {
        uint8_t* p = At(offset);
        for (int i = 0; i < 4; ++i) p[little_ ? i : 3 - i] = uint8_t(value >> (8 * i));
    }
    uint8_t* At(size_t offset) { return bytes_.data() + kTiffStart + offset; }
    const uint8_t* At(size_t offset) const { return bytes_.data() + kTiffStart + offset; }

private:
    std::vector<uint8_t>& bytes_;
    bool little_ = false;
};

// An X/Y pair of IFD entries: the TIFF offsets of the 10 bytes after each tag (type, count, value).
struct TEntryPair {
    std::optional<size_t> x, y;

    void Exchange(TTiffData& tiff) const
    {
        if (!x || !y) return;
        uint8_t saved[10];
        std::memcpy(saved, tiff.At(*x), 10);
        std::memcpy(tiff.At(*x), tiff.At(*y), 10);
        std::memcpy(tiff.At(*y), saved, 10);
    }
};

// What the walk found and changed.
struct TExifWalk {
    TEntryPair pixelDimensions, mainResolution, thumbnailSize, thumbnailResolution, focalPlaneResolution;
    uint32_t exifIfd = 0, ifd1 = 0;
    uint32_t thumbnailOffset = 0, thumbnailLength = 0;
    std::optional<size_t> thumbnailLengthValue;  // TIFF offset of the length tag's value
    uint16_t compression = 0;
};

// The walk moves front to back only: the next structure must start at or after the current position and lie in
// the segment, else the walk ends and the rest of the segment stays as it is.
class TExifWalker {
public:
    TExifWalker(TTiffData& tiff, const TExifRewriteParams& params) : tiff_(tiff), params_(params) {}

    // Walks IFD0, the Exif IFD and IFD1; true when the walk reached the thumbnail offset.
    bool Walk(TExifWalk& walk)
    {
        if (!tiff_.Has(0, 8)) return false;
        tiff_.SetLittleEndian(tiff_.At(0)[0] == 0x49 && tiff_.At(0)[1] == 0x49);
        position_ = 8;
        if (!MoveTo(tiff_.DWord(4))) return false;
        if (!WalkIfd([&](uint16_t tag, size_t entry) { Ifd0Entry(tag, entry, walk); })) return false;
        if (!tiff_.Has(position_, 4)) return false;
        walk.ifd1 = tiff_.DWord(position_);
        position_ += 4;
        if (!MoveTo(walk.exifIfd)) return false;
        if (!WalkIfd([&](uint16_t tag, size_t entry) { ExifIfdEntry(tag, entry, walk); })) return false;
        if (!MoveTo(walk.ifd1)) return false;
        if (!WalkIfd([&](uint16_t tag, size_t entry) { Ifd1Entry(tag, entry, walk); })) return false;
        return MoveTo(walk.thumbnailOffset);
    }

private:
    bool MoveTo(size_t offset)
    {
        if (offset < position_ || !tiff_.Has(offset, 0)) return false;
        position_ = offset;
        return true;
    }

    template <class OnEntry>
    bool WalkIfd(OnEntry onEntry)
    {
        if (!tiff_.Has(position_, 2)) return false;
        const int count = tiff_.Word(position_);
        position_ += 2;
        for (int i = 0; i < count; ++i, position_ += 12) {
            if (!tiff_.Has(position_, 12)) return false;
            onEntry(tiff_.Word(position_), position_);
        }
        return true;
    }

    void Ifd0Entry(uint16_t tag, size_t entry, TExifWalk& walk)
    {
        switch (tag) {
        case kTagExifIfd: walk.exifIfd = tiff_.DWord(entry + 8); break;
        // Whatever the transform, the pixels now stand the right way up.
        case kTagOrientation: tiff_.SetWord(entry + 8, 1); break;
        case kTagXResolution: walk.mainResolution.x = entry + 2; break;
        case kTagYResolution: walk.mainResolution.y = entry + 2; break;
        }
    }

    void ExifIfdEntry(uint16_t tag, size_t entry, TExifWalk& walk)
    {
        switch (tag) {
        case kTagPixelXDimension:
            if (params_.trimToMcu && params_.outputWidth != params_.width) SetDimension(entry, params_.outputWidth);
            walk.pixelDimensions.x = entry + 2;
            break;
        case kTagPixelYDimension:
            if (params_.trimToMcu && params_.outputHeight != params_.height)
                SetDimension(entry, params_.outputHeight);
            walk.pixelDimensions.y = entry + 2;
            break;
        case kTagFocalPlaneXResolution: walk.focalPlaneResolution.x = entry + 2; break;
        case kTagFocalPlaneYResolution: walk.focalPlaneResolution.y = entry + 2; break;
        }
    }

    // A trimmed size in the entry's own type: SHORT followed by two zero bytes, otherwise LONG.
    void SetDimension(size_t entry, int value)
    {
        if (tiff_.Word(entry + 2) == kTypeShort) {
            tiff_.SetWord(entry + 8, static_cast<uint16_t>(value));
            tiff_.SetWord(entry + 10, 0);
        } else {
            tiff_.SetDWord(entry + 8, static_cast<uint32_t>(value));
        }
    }

    void Ifd1Entry(uint16_t tag, size_t entry, TExifWalk& walk)
    {
        switch (tag) {
        case kTagThumbnailOffset: walk.thumbnailOffset = tiff_.DWord(entry + 8); break;
        case kTagImageWidth: walk.thumbnailSize.x = entry + 2; break;
        case kTagImageLength: walk.thumbnailSize.y = entry + 2; break;
        case kTagXResolution: walk.thumbnailResolution.x = entry + 2; break;
        case kTagYResolution: walk.thumbnailResolution.y = entry + 2; break;
        case kTagCompression: walk.compression = tiff_.Word(entry + 8); break;
        case kTagThumbnailLength:
            walk.thumbnailLengthValue = entry + 8;
            walk.thumbnailLength = tiff_.DWord(entry + 8);
            break;
        }
    }

    TTiffData& tiff_;
    const TExifRewriteParams& params_;
    size_t position_ = 0;
};

// The thumbnail transformed with the same mode by an engine of its own, or nothing when it cannot be: the
// thumbnail's engine refused it or reported an error (its messages are not shown).
std::optional<std::vector<uint8_t>> TransformThumbnail(std::span<const uint8_t> thumbnail,
                                                       const TExifRewriteParams& params)
{
    if (params.thumbnailDepth >= kMaxThumbnailDepth) return std::nullopt;
    TJpegRotation engine;
    engine.ThumbnailDepth = params.thumbnailDepth + 1;
    bool failed = false;
    engine.OnMessage = [&failed](const std::string&, int severity) { failed |= severity == svError; };
    TMemoryStream input(thumbnail), output;
    if (!engine.Analyze(input) || !engine.Transform(input, output, params.mode) || failed) return std::nullopt;
    std::span<const uint8_t> bytes = output.Bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Sets mode from the orientation entry of IFD0 of an EXIF segment (from its length word on).
void ApplyOrientation(std::vector<uint8_t>& segment, TRotationMode& mode)
{
    TTiffData tiff(segment);
    if (!tiff.Has(0, 8)) return;
    tiff.SetLittleEndian(tiff.At(0)[0] == 0x49 && tiff.At(0)[1] == 0x49);
    const size_t ifd0 = tiff.DWord(4);
    if (!tiff.Has(ifd0, 2)) return;
    const int count = tiff.Word(ifd0);
    for (int i = 0; i < count; ++i) {
        const size_t entry = ifd0 + 2 + size_t(i) * 12;
        if (!tiff.Has(entry, 12)) return;
        if (tiff.Word(entry) != kTagOrientation) continue;
        switch (tiff.Word(entry + 8)) {
        case 3: mode = rmRotate180; break;
        case 6: mode = rmRight90; break;
        case 8: mode = rmLeft90; break;
        }
    }
}

}  // namespace

std::vector<uint8_t> RewriteExif(std::span<const uint8_t> segment, const TExifRewriteParams& params)
{
    std::vector<uint8_t> bytes(segment.begin(), segment.end());
    if (bytes.size() < kTiffStart || bytes.size() > 0xFFFF || std::memcmp(&bytes[2], "Exif", 4) != 0) return bytes;

    // Values are changed where they stand, so every offset of the TIFF structure stays valid; only the
    // thumbnail may change its length.
    TTiffData tiff(bytes);
    TExifWalk walk;
    const bool atThumbnail = TExifWalker(tiff, params).Walk(walk);
    const bool quarterTurn = IsQuarterTurn(params.mode);

    bool thumbnailTransformed = false;
    if (atThumbnail && walk.compression == kCompressionJpeg && (!quarterTurn || params.rotateThumbnail)) {
        const size_t start = kTiffStart + walk.thumbnailOffset;
        const size_t length = std::min<size_t>(bytes.size() - start, walk.thumbnailLength);
        std::optional<std::vector<uint8_t>> rotated =
            TransformThumbnail(std::span<const uint8_t>(bytes.data() + start, length), params);
        // The segment's length word must still hold the new size; if not, the thumbnail stays as it was.
        if (rotated && bytes.size() - length + rotated->size() <= 0xFFFF) {
            if (walk.thumbnailLengthValue) tiff.SetDWord(*walk.thumbnailLengthValue, uint32_t(rotated->size()));
            bytes.erase(bytes.begin() + start, bytes.begin() + start + length);
            bytes.insert(bytes.begin() + start, rotated->begin(), rotated->end());
            thumbnailTransformed = true;
        }
    }

    bytes[0] = uint8_t(bytes.size() >> 8);
    bytes[1] = uint8_t(bytes.size());

    if (quarterTurn) {
        // Tags stay in place; type, count and value (or the offset of a rational) change places.
        walk.pixelDimensions.Exchange(tiff);
        walk.mainResolution.Exchange(tiff);
        if (params.rotateThumbnail && walk.compression == kCompressionJpeg) walk.focalPlaneResolution.Exchange(tiff);
        if (thumbnailTransformed) {
            walk.thumbnailSize.Exchange(tiff);
            walk.thumbnailResolution.Exchange(tiff);
        }
    }
    return bytes;
}

void ReadOrientationMode(const TMemoryStream& input, TRotationMode& mode, const TMessageProc& onMessage)
{
    std::span<const uint8_t> file = input.Bytes();
    auto bigEndianWord = [&](size_t offset) -> int {
        return offset + 2 <= file.size() ? file[offset] << 8 | file[offset + 1] : -1;
    };
    if (bigEndianWord(0) != 0xFFD8) {
        if (onMessage) onMessage("JPEGファイルの開始のヘッダ($FFD8)を認識できません", svPlain);
        return;
    }
    // The first EXIF segment counts, also behind a JFIF APP0 segment: Transform resets the orientation of every
    // EXIF segment, so an orientation it did not apply would be lost.
    for (size_t position = 2;;) {
        const int marker = bigEndianWord(position);
        const int length = bigEndianWord(position + 2);
        if (marker < 0xFF00 || marker == 0xFFDA || length < 2) return;
        const size_t end = std::min(file.size(), position + 2 + size_t(length));
        std::vector<uint8_t> segment(file.begin() + position + 2, file.begin() + end);
        position = end;
        if (marker != 0xFFE1 || segment.size() < kTiffStart || std::memcmp(&segment[2], "Exif", 4) != 0) continue;
        ApplyOrientation(segment, mode);
        return;
    }
}

}  // namespace rotaq
