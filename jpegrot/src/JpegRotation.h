// TJpegRotation: lossless rotation and mirroring of baseline JPEG files held in memory.
//
// The engine takes a baseline (sequential, Huffman-coded, 8-bit) JPEG file, checks it (Analyze), then
// (Transform) copies or rewrites every marker segment, decodes the scan into quantised DCT coefficient blocks,
// moves and re-signs the blocks and Huffman-encodes them again. Sample values are never computed, so the image
// is not recompressed.
//
// In-memory use (no files involved; this is what the command-line front end and the fuzzing harness do):
//
//     rotaq::TJpegRotation engine;                       // one engine may serve any number of files
//     engine.OnMessage = [](const std::string& text, int severity) { ... };  // 0 plain, 1 warning, 2 error
//     engine.TrimToMcu = false;                          // optional flags, see below
//     engine.RotateThumbnail = false;
//     rotaq::TMemoryStream input(bytes);                 // std::span<const uint8_t>: the whole JPEG file
//     rotaq::TMemoryStream output;
//     rotaq::TRotationMode mode = rotaq::rmRight90;
//     rotaq::ReadOrientationMode(input, mode, engine.OnMessage);   // only for the automatic mode (-a)
//     if (engine.Analyze(input) && engine.Transform(input, output, mode)) {
//         std::span<const uint8_t> result = output.Bytes();        // the new JPEG file
//     }
//
// A false result of Analyze or Transform means the file must not be saved; the reason went to OnMessage with
// severity 2. Neither pass throws (a failed allocation is reported like any other error). The EXIF rewrite that
// Transform applies to APP1 segments is also callable on its own: RewriteExif in ExifRewrite.h.
#pragma once

#include "BitStreamFile.h"
#include "HuffmanTable.h"
#include "RotationMode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rotaq {

// Zero-filled memory mapped from the system. Pages are only taken when first written, so a generous upper bound
// costs nothing until it is used, and no clearing pass is needed.
class TMappedBuffer {
public:
    TMappedBuffer() = default;
    ~TMappedBuffer() { Release(); }
    TMappedBuffer(const TMappedBuffer&) = delete;
    TMappedBuffer& operator=(const TMappedBuffer&) = delete;

    void Allocate(size_t bytes);  // throws std::bad_alloc
    void Release();
    void* Data() const { return data_; }

private:
    void* data_ = nullptr;
    size_t bytes_ = 0;
};

class TJpegRotation {
public:
    TJpegRotation();
    ~TJpegRotation();
    TJpegRotation(const TJpegRotation&) = delete;
    TJpegRotation& operator=(const TJpegRotation&) = delete;

    // First pass: true when the file can be transformed. Reports why not, and warns when the image size is not
    // a whole number of MCUs.
    bool Analyze(const TMemoryStream& input);
    // Second pass: writes the transformed file into output (cleared first; its position is 0 afterwards).
    // Analyze must have succeeded on the same input first.
    bool Transform(const TMemoryStream& input, TMemoryStream& output, TRotationMode mode);

    // Set by the caller before use; all default to doing nothing.
    TMessageProc OnMessage;
    std::function<void()> OnTablesCompleted;  // once per Analyze, when an optimised Huffman table was found
    std::function<void(int total)> OnProgressStart;
    std::function<void(int step)> OnProgress;
    bool RotateThumbnail = false;  // also transform the EXIF thumbnail for quarter turns
    bool TrimToMcu = false;        // drop the partial MCU row/column that a transform would bring to the front

    // Frame of the last pass: input size and output size (output held in the input's orientation).
    int Width() const { return width_; }
    int Height() const { return height_; }
    int OutputWidth() const { return outputWidth_; }
    int OutputHeight() const { return outputHeight_; }

    // How deep this engine sits inside EXIF thumbnails (0 for the main image); thumbnails nested deeper than a
    // few levels are left as they are.
    int ThumbnailDepth = 0;

private:
    // The scan is decoded block by block, and each block is coded again right away, already transformed, into the
    // frame's code store: its DC coefficient (16 bits) followed by its AC coefficients in the codes of the output
    // (EOB and ZRL as needed). Writing the scan in the output's block order then only codes the DC difference
    // and copies those bits. Every block of a component has one entry, in raster order: where its coded bits
    // begin in the code store (bit offset << kLengthBits) and how many AC bits follow the DC value.
    static constexpr int kLengthBits = 11;  // a block's AC code takes at most 63 * 26 + 3 * 16 + 16 bits
    struct TComponent {
        int H = 0, V = 0, Tq = 0;  // H and V 0: no component with this identifier
        int dcTable = 0, acTable = 0;
        int dcPredictor = 0;
        bool acCodesKept = false;  // the output codes the AC coefficients with the input's own table
        int blocksPerRow = 0, blockRows = 0;      // of the coefficient store, partial MCUs included
        TMappedBuffer blockStore;  // the entry of every block, raster order
        uint64_t* blocks = nullptr;
        uint64_t& Block(int row, int column) const { return blocks[size_t(row) * blocksPerRow + column]; }
    };
    struct TBlockRule;
    struct TBlockPosition {
        int row, column;
    };

    template <class Body>
    bool RunPass(const TMemoryStream& input, TMemoryStream& output, Body body);
    bool AnalyzePass();
    bool TransformPass();
    void ResetFrame();
    void ResetTables();
    void ReleaseStores();
    void ComputeOutputSize();
    void ComputeMcuGrid();
    bool ScanCanHoldBlocks();

    // Segment handlers of both passes: each reads its segment from reader_ and writes it to writer_ (marker
    // included for SOF, DQT, DHT and APP1). False after reporting a file they refuse.
    bool ReadSOF();
    bool CopyDQT();
    bool CopyDHT(bool& allComplete);
    bool ReadSOS();
    bool ReadDRI();
    bool SkipSegment();
    bool ReadComment();
    bool RewriteExif();
    bool ReadSegmentBody(uint16_t& length);

    bool DecodeScan();
    // How a decoded block is coded: its AC codes copied where the input wrote them canonically (no transposition,
    // the output keeps the input's AC table), coded anew in the same order, or gathered and coded transposed.
    enum TBlockCoding { bcCopy, bcRecode, bcTransposed };
    template <TBlockCoding Coding>
    bool DecodeBlock(TComponent& component, uint64_t& entry, const TBlockRule& rule);
    struct TSlowCode {
        int symbol, value, position;
    };
    TSlowCode DecodeAcSlow(int id, int position);
    int HuffDecode(int tableClass, int id);
    int HuffDecodeSlow(int tableClass, int id);
    int ReceiveExtend(int size);
    void CompleteHuffmanTables();
    static const TBlockRule& BlockRule(TRotationMode mode);

    // One routine per transform; each says what it is made of.
    bool EncodeScan();
    bool EncodeNone();
    bool EncodeRight90();
    bool EncodeLeft90();
    bool EncodeRotate180();
    bool EncodeMirrorLR();
    bool EncodeMirrorTB();
    template <class SourceOf>
    bool EncodeBlocks(SourceOf sourceOf);

    void Report(const std::string& text, int severity) const;
    void Error(const std::string& text) const { Report(text, svError); }

    std::unique_ptr<TInBitStreamFile> reader_;
    std::unique_ptr<TOutBitStreamFile> writer_;
    TRotationMode mode_ = rmNone;
    bool analyzing_ = false;

    THuffmanTable tables_[2][2];  // [class: 0 DC, 1 AC][id]
    THuffmanDecoder decoders_[2][2];
    THuffmanEncoder encoders_[2][2];
    std::array<TComponent, 4> components_;  // by component identifier
    // Code store of the frame (see TComponent) and where the next block's bits go.
    TMappedBuffer codeStore_;
    uint8_t* codes_ = nullptr;
    size_t codeCapacity_ = 0;  // bytes, the slack for whole-word reads and writes not counted
    uint8_t* codeOut_ = nullptr;
    uint64_t codeBuffer_ = 0;  // pending bits, right-aligned
    int codeBits_ = 0;

    int width_ = 0, height_ = 0;
    int componentCount_ = 0;
    bool frameSeen_ = false;
    int mcusPerRow_ = 0, mcuRows_ = 0;
    int hMax_ = 1, vMax_ = 1;
    bool restartEnabled_ = false;
    int restartInterval_ = 0;
    int outputWidth_ = 0, outputHeight_ = 0;
    bool tablesNoticeGiven_ = false;
};

}  // namespace rotaq
