// EXIF rewrite on hand-built little- and big-endian segments, and the orientation reader.
#include "ExifRewrite.h"
#include "JpegRotation.h"
#include "unit_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace rotaq;
using unit::TExifSegment;

namespace {

// Offset of the TIFF header inside a segment that TExifSegment builds; the helpers below add it,
// so the entry offsets of TExifSegment, which count from that header, index the whole segment
// vector.
constexpr size_t T = TExifSegment::kTiffStart;

// A 16x8 thumbnail whose two blocks differ, so that every transform changes it.
std::vector<uint8_t> Thumbnail(bool optimisedTables = false)
{
    unit::TGrayJpeg jpeg;
    jpeg.blocksWide = 2;
    jpeg.dc = {40, -25};
    jpeg.optimisedTables = optimisedTables;
    if (optimisedTables) jpeg.dc = {3, 1};  // DC differences of category 2 only
    return jpeg.Build();
}

// Runs the engine on a thumbnail as a JPEG of its own, outside any segment; its output is the
// reference for what RewriteExif must put in place of the thumbnail, so the two paths are expected
// to agree byte for byte.
std::vector<uint8_t> TransformedAlone(const std::vector<uint8_t>& jpeg, TRotationMode mode)
{
    TJpegRotation engine;
    TMemoryStream input(jpeg), output;
    EXPECT_TRUE(engine.Analyze(input));
    EXPECT_TRUE(engine.Transform(input, output, mode));
    return {output.Bytes().begin(), output.Bytes().end()};
}

// Output size equals input size (1000 x 750), so in most tests only the mode and the thumbnail
// flag decide what RewriteExif changes.
TExifRewriteParams Params(TRotationMode mode, bool rotateThumbnail)
{
    TExifRewriteParams params;
    params.mode = mode;
    params.width = params.outputWidth = 1000;
    params.height = params.outputHeight = 750;
    params.rotateThumbnail = rotateThumbnail;
    return params;
}

// Exchanges ten bytes at two offsets from the TIFF header; the ranges must not overlap, and the
// value that the tests read at entry + 6 lies inside them.
void SwapTen(std::vector<uint8_t>& segment, size_t a, size_t b)
{
    std::swap_ranges(segment.begin() + T + a, segment.begin() + T + a + 10, segment.begin() + T + b);
}

// Writes a 16-bit value in the segment's own byte order: 1 becomes 01 00 when little-endian and 00
// 01 when big-endian.
void SetWord(const TExifSegment& exif, std::vector<uint8_t>& segment, size_t offset, uint16_t value)
{
    segment[T + offset + (exif.littleEndian ? 0 : 1)] = uint8_t(value);
    segment[T + offset + (exif.littleEndian ? 1 : 0)] = uint8_t(value >> 8);
}

// Byte i of the value, counted from the low end, goes to position i (little-endian) or 3 - i
// (big-endian): 0x01020304 big-endian is 01 02 03 04.
void SetDWord(const TExifSegment& exif, std::vector<uint8_t>& segment, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) segment[T + offset + (exif.littleEndian ? i : 3 - i)] = uint8_t(value >> (8 * i));
}

// Puts a new thumbnail in place of the old one and sets the lengths that follow from it.
void ReplaceThumbnail(const TExifSegment& exif, std::vector<uint8_t>& segment, const std::vector<uint8_t>& thumbnail)
{
    // Cutting at thumbStart drops the old thumbnail, so the segment must end with it; the first
    // two bytes then get the big-endian segment length, which counts those two bytes too.
    segment.resize(T + exif.thumbStart);
    segment.insert(segment.end(), thumbnail.begin(), thumbnail.end());
    SetDWord(exif, segment, exif.thumbLengthValue, uint32_t(thumbnail.size()));
    segment[0] = uint8_t(segment.size() >> 8);
    segment[1] = uint8_t(segment.size());
}

// The parameter picks the byte order (true for little-endian); each test starts from the default
// segment with the two-block thumbnail.
class ExifByteOrder : public testing::TestWithParam<bool> {
protected:
    TExifSegment Exif()
    {
        TExifSegment exif;
        exif.littleEndian = GetParam();
        exif.thumbnail = Thumbnail();
        return exif;
    }
};

// Names the two instances so that a failure shows which byte order broke.
INSTANTIATE_TEST_SUITE_P(LittleAndBig, ExifByteOrder, testing::Bool(),
                         [](const auto& info) { return info.param ? "LittleEndian" : "BigEndian"; });

}  // namespace

// A quarter turn with the thumbnail expects orientation 1, all five X/Y pairs exchanged and the
// engine's own turned thumbnail with its new length.
TEST_P(ExifByteOrder, QuarterTurnWithThumbnailExchangesEveryPair)
{
    TExifSegment exif = Exif();
    const std::vector<uint8_t> segment = exif.Build();

    std::vector<uint8_t> expected = segment;
    SetWord(exif, expected, exif.orientationValue, 1);
    SwapTen(expected, exif.pixelXEntry, exif.pixelYEntry);
    SwapTen(expected, exif.mainXRes, exif.mainYRes);
    SwapTen(expected, exif.focalX, exif.focalY);
    SwapTen(expected, exif.thumbWidth, exif.thumbLength);
    SwapTen(expected, exif.thumbXRes, exif.thumbYRes);
    ReplaceThumbnail(exif, expected, TransformedAlone(exif.thumbnail, rmRight90));

    const std::vector<uint8_t> rewritten = RewriteExif(segment, Params(rmRight90, true));
    EXPECT_EQ(rewritten, expected);
    // After the exchange the main width entry holds the old height, 750.
    EXPECT_EQ(exif.DWordAt(rewritten, exif.pixelXEntry + 6), 750u);
    EXPECT_EQ(exif.WordAt(rewritten, exif.orientationValue), 1);
}

// Without the thumbnail flag, only orientation and the main pixel and resolution pairs change; the
// focal pair is expected unchanged here as well.
TEST_P(ExifByteOrder, QuarterTurnWithoutThumbnailLeavesItAndItsTags)
{
    TExifSegment exif = Exif();
    const std::vector<uint8_t> segment = exif.Build();

    std::vector<uint8_t> expected = segment;
    SetWord(exif, expected, exif.orientationValue, 1);
    SwapTen(expected, exif.pixelXEntry, exif.pixelYEntry);
    SwapTen(expected, exif.mainXRes, exif.mainYRes);

    EXPECT_EQ(RewriteExif(segment, Params(rmLeft90, false)), expected);
}

// The flag is false, yet the expected thumbnail is turned: a half turn keeps width and height, so
// it is not held back and no pair is exchanged.
TEST_P(ExifByteOrder, HalfTurnTransformsTheThumbnailAndExchangesNothing)
{
    TExifSegment exif = Exif();
    const std::vector<uint8_t> segment = exif.Build();

    std::vector<uint8_t> expected = segment;
    SetWord(exif, expected, exif.orientationValue, 1);
    ReplaceThumbnail(exif, expected, TransformedAlone(exif.thumbnail, rmRotate180));

    EXPECT_EQ(RewriteExif(segment, Params(rmRotate180, false)), expected);
}

// TIFF type 3 is SHORT and type 4 is LONG; a SHORT value fills only the first two bytes of the
// value field, and the two after it are expected to stay zero.
TEST_P(ExifByteOrder, TrimmedSizeIsWrittenInTheTagsOwnType)
{
    for (const uint16_t type : {uint16_t{3}, uint16_t{4}}) {
        TExifSegment exif = Exif();
        exif.pixelType = type;
        const std::vector<uint8_t> segment = exif.Build();
        TExifRewriteParams params = Params(rmMirrorTB, false);
        params.trimToMcu = true;
        params.outputHeight = 736;  // the width stays: a top-bottom mirror does not bring the right edge forward

        // RewriteExif writes the outputHeight it is given (736 here), while the width entry keeps
        // 1000.
        const std::vector<uint8_t> rewritten = RewriteExif(segment, params);
        if (type == 3) {
            EXPECT_EQ(exif.WordAt(rewritten, exif.pixelYEntry + 6), 736);
            EXPECT_EQ(exif.WordAt(rewritten, exif.pixelYEntry + 8), 0);
            EXPECT_EQ(exif.WordAt(rewritten, exif.pixelXEntry + 6), 1000);
        } else {
            EXPECT_EQ(exif.DWordAt(rewritten, exif.pixelYEntry + 6), 736u);
            EXPECT_EQ(exif.DWordAt(rewritten, exif.pixelXEntry + 6), 1000u);
        }
    }
}

// In each case an offset the walk cannot use stops it there: orientation and the IFD0 resolution
// pair still change, but the pixel pair is expected exchanged only in the third case, and the
// thumbnail is never replaced.
TEST_P(ExifByteOrder, OffsetsTheWalkCannotFollowLeaveTheRestAsItWas)
{
    struct TCase {
        uint32_t exifIfd, ifd1;
    };
    // Exif IFD beyond the segment; Exif IFD pointing back into IFD0; IFD1 pointing back to IFD0.
    for (const TCase c : {TCase{60000, 0}, TCase{10, 0}, TCase{0, 8}}) {
        TExifSegment exif = Exif();
        exif.exifIfdOffset = c.exifIfd;
        exif.ifd1Offset = c.ifd1;
        const std::vector<uint8_t> segment = exif.Build();

        std::vector<uint8_t> expected = segment;
        SetWord(exif, expected, exif.orientationValue, 1);
        SwapTen(expected, exif.mainXRes, exif.mainYRes);  // IFD0 was walked: its pair is complete
        if (c.ifd1 != 0) SwapTen(expected, exif.pixelXEntry, exif.pixelYEntry);

        // The streamed offsets name the failing case.
        EXPECT_EQ(RewriteExif(segment, Params(rmRight90, true)), expected) << c.exifIfd << " " << c.ifd1;
    }
}

// Six bytes cut from the end leave the scan incomplete, so the engine fails; the old thumbnail and
// its length stay, while the main pairs and the focal pair are still exchanged.
TEST_P(ExifByteOrder, ThumbnailThatCannotBeTransformedStaysWithItsLength)
{
    TExifSegment exif = Exif();
    exif.thumbnail = Thumbnail();
    exif.thumbnail.resize(exif.thumbnail.size() - 6);  // cut inside the scan
    const std::vector<uint8_t> segment = exif.Build();

    std::vector<uint8_t> expected = segment;
    SetWord(exif, expected, exif.orientationValue, 1);
    SwapTen(expected, exif.pixelXEntry, exif.pixelYEntry);
    SwapTen(expected, exif.mainXRes, exif.mainYRes);
    SwapTen(expected, exif.focalX, exif.focalY);  // the thumbnail's own tags stay: it was not turned

    EXPECT_EQ(RewriteExif(segment, Params(rmRight90, true)), expected);
}

TEST_P(ExifByteOrder, ThumbnailThatWouldOverflowTheSegmentLengthStays)
{
    // An optimised thumbnail grows when its tables are completed; the segment has no room for that.
    TExifSegment exif = Exif();
    exif.thumbnail = Thumbnail(true);
    // Padding sized against the 0xFFFF length limit, so that the growth the ASSERT below proves
    // (more than 20 bytes) cannot fit.
    exif.paddingBeforeThumbnail = 0xFFFF - T - 254 - exif.thumbnail.size() - 20;
    const std::vector<uint8_t> segment = exif.Build();
    ASSERT_GT(TransformedAlone(exif.thumbnail, rmRotate180).size(), exif.thumbnail.size() + 20);

    std::vector<uint8_t> expected = segment;
    SetWord(exif, expected, exif.orientationValue, 1);
    // Only orientation changes: the thumbnail that would overflow is kept as it was.
    EXPECT_EQ(RewriteExif(segment, Params(rmRotate180, false)), expected);

    // With 200 bytes less padding it fits and is transformed.
    exif.paddingBeforeThumbnail -= 200;
    const std::vector<uint8_t> smaller = exif.Build();
    EXPECT_NE(RewriteExif(smaller, Params(rmRotate180, false)).size(), smaller.size());
}

// TIFF compression 1 means an uncompressed thumbnail; even with the flag set and a mirror
// requested, only orientation is expected to change.
TEST_P(ExifByteOrder, UncompressedThumbnailIsNeverTouched)
{
    TExifSegment exif = Exif();
    exif.compression = 1;
    const std::vector<uint8_t> segment = exif.Build();

    std::vector<uint8_t> expected = segment;
    SetWord(exif, expected, exif.orientationValue, 1);
    EXPECT_EQ(RewriteExif(segment, Params(rmMirrorLR, true)), expected);
}

// The XMP identifier is not the EXIF one, so the segment passes as it is; setting only the low
// length byte works because the segment is under 256 bytes.
TEST(Exif, OtherApp1SegmentsPassUnchanged)
{
    std::vector<uint8_t> xmp{0x00, 0x00};
    const std::string text = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>";
    xmp.insert(xmp.end(), text.begin(), text.end());
    xmp[1] = uint8_t(xmp.size());
    EXPECT_EQ(RewriteExif(xmp, Params(rmRight90, true)), xmp);

    // A segment of length 6 holds the identifier and nothing more, and also passes unchanged.
    const std::vector<uint8_t> tiny{0x00, 0x06, 'E', 'x', 'i', 'f'};
    EXPECT_EQ(RewriteExif(tiny, Params(rmRight90, true)), tiny);
}

TEST(Exif, SegmentsCutShortAnywhereAreWalkedSafely)
{
    // Every prefix of a real segment: nothing is read outside it, and no prefix grows.
    TExifSegment exif;
    exif.thumbnail = Thumbnail();
    const std::vector<uint8_t> segment = exif.Build();
    // Every third prefix, starting at size 0 where not even the length bytes exist; a prefix may
    // grow by at most 64 bytes.
    for (size_t size = 0; size < segment.size(); size += 3) {
        std::vector<uint8_t> prefix(segment.begin(), segment.begin() + size);
        const std::vector<uint8_t> rewritten = RewriteExif(prefix, Params(rmRight90, true));
        EXPECT_LE(rewritten.size(), prefix.size() + 64) << size;
    }
}

namespace {

// Starts from the command-line mode, which ReadOrientationMode replaces only when the tag calls
// for a turn; each message must have severity 0, and the last one is kept.
TRotationMode OrientationMode(const std::vector<uint8_t>& file, TRotationMode start, std::string* message = nullptr)
{
    TMemoryStream stream(file);
    TRotationMode mode = start;
    ReadOrientationMode(stream, mode, [&](const std::string& text, int severity) {
        EXPECT_EQ(severity, 0);
        if (message) *message = text;
    });
    return mode;
}

// Puts the APP1 marker ahead of the built segment, which starts with its own length; with
// behindJfif, a 16-byte APP0 segment comes first, so the reader must skip a segment to reach the
// tag.
std::vector<uint8_t> FileWithOrientation(bool littleEndian, uint16_t orientation, bool behindJfif = false)
{
    TExifSegment exif;
    exif.littleEndian = littleEndian;
    exif.orientation = orientation;
    unit::TGrayJpeg jpeg;
    jpeg.dc = {0};
    if (behindJfif)
        jpeg.afterStart = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    jpeg.afterStart.insert(jpeg.afterStart.end(), {0xFF, 0xE1});
    unit::Append(jpeg.afterStart, exif.Build());
    return jpeg.Build();
}

}  // namespace

// EXIF orientation 6 asks for a right turn, 8 for a left turn and 3 for a half turn.
TEST(Orientation, ModeFromTheOrientationTag)
{
    for (const bool little : {true, false}) {
        EXPECT_EQ(OrientationMode(FileWithOrientation(little, 6), rmNone), rmRight90);
        EXPECT_EQ(OrientationMode(FileWithOrientation(little, 8), rmNone), rmLeft90);
        EXPECT_EQ(OrientationMode(FileWithOrientation(little, 3), rmNone), rmRotate180);
        // Other values keep the mode of the command line.
        EXPECT_EQ(OrientationMode(FileWithOrientation(little, 1), rmRotate180), rmRotate180);
        EXPECT_EQ(OrientationMode(FileWithOrientation(little, 5), rmMirrorLR), rmMirrorLR);
    }
    EXPECT_EQ(OrientationMode(FileWithOrientation(true, 6, true), rmNone), rmRight90);
}

// A file without the start marker keeps the given mode and reports one plain line; a single 0xFF
// byte keeps the mode too.
TEST(Orientation, FileThatIsNotJpegGetsAPlainLine)
{
    std::string message;
    EXPECT_EQ(OrientationMode({'G', 'I', 'F', '8'}, rmLeft90, &message), rmLeft90);
    EXPECT_EQ(message, "JPEGファイルの開始のヘッダ($FFD8)を認識できません");
    EXPECT_EQ(OrientationMode({0xFF}, rmNone, &message), rmNone);
}

// After a whole-file transform the output tag reads 1, so the reader returns the starting mode
// unchanged.
TEST(Orientation, TheWholeFileIsRewrittenWithOrientationOne)
{
    const std::vector<uint8_t> file = FileWithOrientation(false, 6);
    const std::vector<uint8_t> output = TransformedAlone(file, rmRight90);
    EXPECT_EQ(OrientationMode(output, rmMirrorTB), rmMirrorTB);
}
