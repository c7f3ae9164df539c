#include "JpegRotation.h"

#include "ExifRewrite.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace rotaq {

namespace {

// Messages of the engine.
const char* const kNoStartHeader = "JPEGファイルの開始のヘッダ($FFD8)を認識できません";
const char* const kNotYCbCr = "この画像はYCbCr色空間の情報でないようです。";
const char* const kSizeNotMcuTrim =
    "画像のサイズがMCUの単位になっていません。回転処理を行うと、画像の端を切り取ります。";
const char* const kSizeNotMcu =
    "画像のサイズがMCUの単位になっていません。回転処理を行うと、画像の端が正しく処理されません";
const char* const kFatalNoStartHeader = "致命的エラー : JPEGファイルの開始のヘッダ($FFD8)を認識できません";
const char* const kHuffmanBlockError = "ハフマンブロックが正しく読み出せませんでした。\r処理を終了します";
// Files the engine refuses because they end early or do not fit what it can hold.
const char* const kTruncated = "JPEGファイルが途中で終わっています。";
const char* const kOutOfMemory = "メモリが足りないため処理できません。";
const char* const kComponentId = "成分IDが0～3の範囲にない画像には対応していません。";
const char* const kDuplicateFrame = "フレームヘッダ(SOF)が複数ある画像には対応していません。";
const char* const kPrecision = "8ビット以外の精度の画像には対応していません。";
const char* const kZeroSize = "画像のサイズが0です。";
const char* const kSampling = "サンプリング係数が正しくありません。";
const char* const kTableId = "ハフマンテーブルのIDが0と1以外の画像には対応していません。";
const char* const kDhtLength = "ハフマンテーブル(DHT)の長さが正しくありません。";
const char* const kDhtCodes = "ハフマンテーブル(DHT)の符号の定義が正しくありません。";
const char* const kDqtLength = "量子化テーブル(DQT)の長さが正しくありません。";
const char* const kDqt16Bit = "16ビットの量子化テーブルには対応していません。";
const char* const kTooManyTables = "1つのセグメントに5つ以上のテーブルがあります。";
const char* const kScanMismatch = "スキャンの成分がフレームと一致しません。";
const char* const kTrimmedAway = "画像がMCUより小さいため、トリミングすると画像がなくなります。";
const char* const kNotEncodable = "変換後の係数をハフマン符号化できませんでした。";

std::string Hex4(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string UnknownMarker(uint16_t marker)
{
    return "ヘッダ($" + Hex4(marker) + ")を認識できませんでした。";
}

std::string FatalUnknownMarker(uint16_t marker)
{
    return "致命的エラー : ヘッダ($" + Hex4(marker) + ")を認識できません";
}

std::string BadSegmentLength(uint16_t marker)
{
    return "ヘッダ($" + Hex4(marker) + ")の長さが正しくありません。";
}

// Natural (row-major) index of each zigzag position, T.81 Figure A.6.
constexpr uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The zigzag transposition: zigzag index of (v, u) for the zigzag index of (u, v).
struct TZigzagTranspose {
    uint8_t index[64];
    constexpr TZigzagTranspose() : index()
    {
        uint8_t naturalToZigzag[64] = {};
        for (int i = 0; i < 64; ++i) naturalToZigzag[kZigzagToNatural[i]] = static_cast<uint8_t>(i);
        for (int i = 0; i < 64; ++i) {
            const int natural = kZigzagToNatural[i];
            index[i] = naturalToZigzag[(natural % 8) * 8 + natural / 8];
        }
    }
};
constexpr TZigzagTranspose kTranspose;

// How many MCUs ahead the encoder asks for the source blocks it will need.
constexpr int kPrefetchMcus = 2;

// Most bytes one block takes in the code store: 16 DC bits, 26 bits for each of 63 AC coefficients, 3 ZRL and an
// EOB (16 bits each).
constexpr size_t kMaxBlockCodeBytes = (16 + 63 * 26 + 4 * 16) / 8 + 1;

// The 64 bits of a byte buffer that begin at bit offset bit (most significant first), of which the top 57 are
// meant; the buffer must have 8 readable bytes beyond the last bit read.
inline uint64_t BitsAt(const uint8_t* bytes, uint64_t bit)
{
    uint64_t word;
    std::memcpy(&word, bytes + (bit >> 3), 8);
    return __builtin_bswap64(word) << (bit & 7);
}

inline void StoreBigEndian32(uint8_t* at, uint32_t value)
{
    value = __builtin_bswap32(value);
    std::memcpy(at, &value, 4);
}

}  // namespace

// What happens inside one block: output coefficient i (zigzag) = input coefficient source[i], negated when bit i
// of negate is set; input coefficient j goes to output position target[j].
struct TJpegRotation::TBlockRule {
    uint8_t source[64];
    uint8_t target[64];
    uint64_t negate;
    uint16_t flip[64];  // 0xFFFF where negate has its bit: the value bits of a negated coefficient are flipped

    // transpose: take in(v, u) for out(u, v); negateRows / negateColumns: negate odd u / odd v of the output.
    static constexpr TBlockRule Make(bool transpose, bool negateOddRows, bool negateOddColumns)
    {
        TBlockRule rule{};
        for (int i = 0; i < 64; ++i) {
            const int u = kZigzagToNatural[i] / 8, v = kZigzagToNatural[i] % 8;
            rule.source[i] = transpose ? kTranspose.index[i] : static_cast<uint8_t>(i);
            const bool negate = (negateOddRows && (u & 1)) != (negateOddColumns && (v & 1));
            if (negate) rule.negate |= uint64_t{1} << i;
            rule.flip[i] = negate ? 0xFFFF : 0;
        }
        for (int i = 0; i < 64; ++i) rule.target[rule.source[i]] = static_cast<uint8_t>(i);
        return rule;
    }
};

void TMappedBuffer::Allocate(size_t bytes)
{
    Release();
    if (bytes == 0) return;
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // Huge pages keep the page faults of a large store few.
    if (bytes >= (size_t{2} << 20)) ::madvise(memory, bytes, MADV_HUGEPAGE);
    data_ = memory;
    bytes_ = bytes;
}

void TMappedBuffer::Release()
{
    if (data_ != nullptr) ::munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
}

TJpegRotation::TJpegRotation()
    : OnMessage([](const std::string&, int) {}),
      OnTablesCompleted([] {}),
      OnProgressStart([](int) {}),
      OnProgress([](int) {})
{
}

TJpegRotation::~TJpegRotation() = default;

void TJpegRotation::Report(const std::string& text, int severity) const
{
    if (OnMessage) OnMessage(text, severity);
}

// ---------------------------------------------------------------------------------------------------------------
// The two passes

template <class Body>
bool TJpegRotation::RunPass(const TMemoryStream& input, TMemoryStream& output, Body body)
{
    reader_ = std::make_unique<TInBitStreamFile>(input, OnMessage);
    writer_ = std::make_unique<TOutBitStreamFile>(output, nullptr);
    bool ok = false;
    try {
        ok = body();
    } catch (const TStreamEndError&) {
        Error(kTruncated);
    } catch (const std::bad_alloc&) {
        Error(kOutOfMemory);
    }
    writer_.reset();
    reader_.reset();
    ReleaseStores();
    return ok;
}

bool TJpegRotation::Analyze(const TMemoryStream& input)
{
    TMemoryStream scratch;  // the segment handlers always write; this pass throws their output away
    return RunPass(input, scratch, [this] { return AnalyzePass(); });
}

bool TJpegRotation::Transform(const TMemoryStream& input, TMemoryStream& output, TRotationMode mode)
{
    mode_ = mode;
    output.Clear();
    output.Reserve(input.Size() + input.Size() / 8 + 65536);
    const bool ok = RunPass(input, output, [this] { return TransformPass(); });
    if (!ok) output.Clear();
    output.SetPosition(0);
    return ok;
}

void TJpegRotation::ResetFrame()
{
    for (TComponent& component : components_) {
        component.H = component.V = component.Tq = 0;
        component.dcTable = component.acTable = 0;
        component.blocksPerRow = component.blockRows = 0;
    }
    ReleaseStores();
    componentCount_ = 0;
    frameSeen_ = false;
    restartEnabled_ = false;
    restartInterval_ = 0;
}

void TJpegRotation::ReleaseStores()
{
    for (TComponent& component : components_) {
        component.blockStore.Release();
        component.blocks = nullptr;
    }
    codeStore_.Release();
    codes_ = codeOut_ = nullptr;
    codeCapacity_ = 0;
}

void TJpegRotation::ResetTables()
{
    // Every file brings its own tables: a file without DHT segments must not be decoded with the tables of the
    // file before it.
    for (auto& byClass : tables_)
        for (THuffmanTable& table : byClass) table = THuffmanTable{};
}

bool TJpegRotation::AnalyzePass()
{
    analyzing_ = true;
    tablesNoticeGiven_ = false;
    hMax_ = vMax_ = 1;
    mode_ = rmNone;
    ResetFrame();
    ResetTables();
    if (reader_->ReadWord() != 0xFFD8) {
        Error(kNoStartHeader);
        return false;
    }
    for (bool scanFound = false; !scanFound;) {
        const uint16_t marker = reader_->ReadWord();
        bool ok = true;
        if (marker == 0xFFC0) {
            ok = ReadSOF();
        } else if (marker == 0xFFC4) {
            bool allComplete = true;
            ok = CopyDHT(allComplete);
            if (ok && !allComplete && !tablesNoticeGiven_) {
                if (OnTablesCompleted) OnTablesCompleted();
                tablesNoticeGiven_ = true;
            }
        } else if (marker == 0xFFDA) {
            ok = ReadSOS();
            scanFound = true;
        } else if (marker == 0xFFDB) {
            ok = CopyDQT();
        } else if (marker == 0xFFDD) {
            ok = ReadDRI();
        } else if (marker >= 0xFFE0 && marker <= 0xFFEF) {
            ok = SkipSegment();
        } else if (marker == 0xFFFE) {
            ok = ReadComment();
        } else {
            Error(UnknownMarker(marker));
            return false;
        }
        if (!ok) return false;
    }
    if (height_ % (8 * vMax_) != 0 || width_ % (8 * hMax_) != 0)
        Report(TrimToMcu ? kSizeNotMcuTrim : kSizeNotMcu, svWarning);
    return true;
}

bool TJpegRotation::TransformPass()
{
    analyzing_ = false;
    ComputeOutputSize();
    if (outputWidth_ == 0 || outputHeight_ == 0) {
        Error(kTrimmedAway);
        return false;
    }
    ResetFrame();
    ResetTables();
    if (reader_->ReadWord() != 0xFFD8) {
        Error(kFatalNoStartHeader);
        return false;
    }
    writer_->WriteWord(0xFFD8);
    for (uint16_t marker = 0; marker != 0xFFDA;) {
        marker = reader_->ReadWord();
        bool ok = true;
        bool allComplete = true;
        switch (marker) {
        case 0xFFC0: ok = ReadSOF(); break;
        case 0xFFDB: ok = CopyDQT(); break;
        case 0xFFC4: ok = CopyDHT(allComplete); break;
        case 0xFFE1: ok = RewriteExif(); break;
        default: {
            // Segments copied unchanged: parse to find their end, then copy the bytes parsed.
            reader_->MarkPosition();
            writer_->WriteWord(marker);
            if (marker == 0xFFDA) {
                ok = ReadSOS();
            } else if (marker == 0xFFDD) {
                ok = ReadDRI();
            } else if (marker >= 0xFFE0 && marker <= 0xFFEF) {
                ok = SkipSegment();
            } else if (marker == 0xFFFE) {
                ok = ReadComment();
            } else {
                Error(FatalUnknownMarker(marker));
                return false;
            }
            if (!ok) return false;
            const size_t length = reader_->BytesSinceMark();
            reader_->RestorePosition();
            std::span<const uint8_t> segment = reader_->ReadSpan(length);
            writer_->WriteBytes(segment.data(), segment.size());
        }
        }
        if (!ok) return false;
    }

    ComputeMcuGrid();
    if (!ScanCanHoldBlocks()) {
        Error(kTruncated);
        return false;
    }
    const bool quarterTurn = IsQuarterTurn(mode_);
    if (OnProgressStart) OnProgressStart(mcuRows_ + (quarterTurn ? mcusPerRow_ : mcuRows_));
    if (OnProgress) OnProgress(0);
    // The blocks are coded for the output while they are decoded, so the output's tables come first.
    CompleteHuffmanTables();
    if (!DecodeScan()) return false;
    if (!EncodeScan()) {
        Error(kNotEncodable);
        return false;
    }
    writer_->FlushBits();
    // Whatever follows the scan (normally just the EOI marker) is copied unchanged.
    std::span<const uint8_t> rest = reader_->ReadSpan(reader_->BytesLeft());
    writer_->WriteBytes(rest.data(), rest.size());
    return true;
}

void TJpegRotation::ComputeOutputSize()
{
    const int mcuWidth = 8 * hMax_, mcuHeight = 8 * vMax_;
    const int trimmedWidth = TrimToMcu ? width_ / mcuWidth * mcuWidth : width_;
    const int trimmedHeight = TrimToMcu ? height_ / mcuHeight * mcuHeight : height_;
    // Only the modes that bring the right (bottom) edge to the front lose the partial MCU column (row).
    const bool rightEdgeForward = mode_ == rmLeft90 || mode_ == rmRotate180 || mode_ == rmMirrorLR;
    const bool bottomEdgeForward = mode_ == rmRight90 || mode_ == rmRotate180 || mode_ == rmMirrorTB;
    outputWidth_ = rightEdgeForward ? trimmedWidth : width_;
    outputHeight_ = bottomEdgeForward ? trimmedHeight : height_;
}

void TJpegRotation::ComputeMcuGrid()
{
    mcusPerRow_ = (width_ + 8 * hMax_ - 1) / (8 * hMax_);
    mcuRows_ = (height_ + 8 * vMax_ - 1) / (8 * vMax_);
    for (TComponent& component : components_) {
        component.blocksPerRow = mcusPerRow_ * component.H;
        component.blockRows = mcuRows_ * component.V;
    }
}

bool TJpegRotation::ScanCanHoldBlocks()
{
    // Every block takes at least two bits (a DC code and an AC code of at least one bit each). A frame with more
    // blocks than the rest of the file can hold is truncated; refusing it here keeps a small broken file from
    // allocating a huge coefficient store.
    uint64_t blocks = 0;
    for (const TComponent& component : components_)
        blocks += uint64_t(component.blocksPerRow) * uint64_t(component.blockRows);
    return blocks <= 4 * uint64_t(reader_->BytesLeft());
}

// ---------------------------------------------------------------------------------------------------------------
// Segment handlers

bool TJpegRotation::ReadSOF()
{
    if (frameSeen_) {
        Error(kDuplicateFrame);
        return false;
    }
    writer_->WriteWord(0xFFC0);
    const uint16_t length = reader_->ReadWord();
    writer_->WriteWord(length);
    const uint8_t precision = reader_->ReadByte();
    writer_->WriteByte(precision);
    height_ = reader_->ReadWord();
    width_ = reader_->ReadWord();
    const bool quarterTurn = IsQuarterTurn(mode_);
    if (analyzing_) {
        writer_->WriteWord(static_cast<uint16_t>(height_));
        writer_->WriteWord(static_cast<uint16_t>(width_));
    } else if (quarterTurn) {
        writer_->WriteWord(static_cast<uint16_t>(outputWidth_));
        writer_->WriteWord(static_cast<uint16_t>(outputHeight_));
    } else {
        writer_->WriteWord(static_cast<uint16_t>(outputHeight_));
        writer_->WriteWord(static_cast<uint16_t>(outputWidth_));
    }
    const uint8_t count = reader_->ReadByte();
    writer_->WriteByte(count);
    if (count == 4) {
        Error(kNotYCbCr);
        return false;
    }
    if (precision != 8) {
        Error(kPrecision);
        return false;
    }
    if (width_ == 0 || height_ == 0) {
        Error(kZeroSize);
        return false;
    }
    if (count == 0 || length != 8 + 3 * count) {
        Error(BadSegmentLength(0xFFC0));
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t id = reader_->ReadByte();
        writer_->WriteByte(id);
        const uint8_t sampling = reader_->ReadByte();
        const int h = sampling >> 4, v = sampling & 15;
        writer_->WriteByte(quarterTurn ? static_cast<uint8_t>(v << 4 | h) : sampling);
        const uint8_t tq = reader_->ReadByte();
        writer_->WriteByte(tq);
        if (id > 3 || components_[id].H != 0) {
            Error(kComponentId);
            return false;
        }
        if (h < 1 || h > 4 || v < 1 || v > 4) {
            Error(kSampling);
            return false;
        }
        components_[id].H = h;
        components_[id].V = v;
        components_[id].Tq = tq;
        hMax_ = std::max(hMax_, h);
        vMax_ = std::max(vMax_, v);
    }
    if (count == 1) {
        // A one-component scan is never interleaved: its MCU is one block, whatever the sampling factors say.
        for (TComponent& component : components_)
            if (component.H != 0) component.H = component.V = 1;
        hMax_ = vMax_ = 1;
    }
    componentCount_ = count;
    frameSeen_ = true;
    return true;
}

bool TJpegRotation::CopyDQT()
{
    writer_->WriteWord(0xFFDB);
    const uint16_t length = reader_->ReadWord();
    writer_->WriteWord(length);
    if (length < 2) {
        Error(kDqtLength);
        return false;
    }
    const bool quarterTurn = !analyzing_ && IsQuarterTurn(mode_);
    int remaining = length - 2;
    for (int tables = 0; remaining > 0; ++tables) {
        if (tables == 4) {
            Error(kTooManyTables);
            return false;
        }
        const uint8_t pqTq = reader_->ReadByte();
        if (pqTq >> 4 != 0) {
            Error(kDqt16Bit);
            return false;
        }
        if (remaining < 65) {
            Error(kDqtLength);
            return false;
        }
        writer_->WriteByte(pqTq);
        std::span<const uint8_t> values = reader_->ReadSpan(64);
        uint8_t written[64];
        // A quarter turn transposes every block, so the quantisation tables are transposed with them.
        for (int i = 0; i < 64; ++i) written[i] = quarterTurn ? values[kTranspose.index[i]] : values[i];
        writer_->WriteBytes(written, 64);
        remaining -= 65;
    }
    return true;
}

bool TJpegRotation::CopyDHT(bool& allComplete)
{
    struct TDefined {
        uint8_t tcTh;
        bool complete;
        const uint8_t* counts;
        std::span<const uint8_t> symbols;
    };
    TDefined defined[4];
    int tableCount = 0;

    const uint16_t length = reader_->ReadWord();
    if (length < 2) {
        Error(kDhtLength);
        return false;
    }
    int remaining = length - 2;
    int outputLength = 2;
    while (remaining > 0) {
        if (tableCount == 4) {
            Error(kTooManyTables);
            return false;
        }
        if (remaining < 17) {
            Error(kDhtLength);
            return false;
        }
        const uint8_t tcTh = reader_->ReadByte();
        const int tableClass = tcTh >> 4, id = tcTh & 15;
        if (tableClass > 1 || id > 1) {
            Error(kTableId);
            return false;
        }
        const uint8_t* counts = reader_->ReadSpan(16).data();
        int symbolCount = 0;
        for (int i = 0; i < 16; ++i) symbolCount += counts[i];
        if (remaining < 17 + symbolCount) {
            Error(kDhtLength);
            return false;
        }
        std::span<const uint8_t> symbols = reader_->ReadSpan(symbolCount);
        THuffmanTable& table = tables_[tableClass][id];
        if (!table.Define(counts, symbols)) {
            Error(kDhtCodes);
            return false;
        }
        const bool complete = table.IsComplete(tableClass);
        outputLength += 17 + (complete ? symbolCount : StandardTable(tableClass, id).symbolCount);
        remaining -= 17 + symbolCount;
        defined[tableCount++] = {tcTh, complete, counts, symbols};
    }

    // An optimised table lacks codes that the transformed blocks may need: the standard table of the same class
    // and id is written instead (and used for encoding, CompleteHuffmanTables).
    writer_->WriteWord(0xFFC4);
    writer_->WriteWord(static_cast<uint16_t>(outputLength));
    allComplete = true;
    for (int i = 0; i < tableCount; ++i) {
        const TDefined& table = defined[i];
        writer_->WriteByte(table.tcTh);
        if (table.complete) {
            writer_->WriteBytes(table.counts, 16);
            writer_->WriteBytes(table.symbols.data(), table.symbols.size());
        } else {
            const TStandardTable standard = StandardTable(table.tcTh >> 4, table.tcTh & 15);
            writer_->WriteBytes(standard.counts, 16);
            writer_->WriteBytes(standard.symbols, standard.symbolCount);
            allComplete = false;
        }
    }
    return true;
}

bool TJpegRotation::ReadSOS()
{
    const uint16_t length = reader_->ReadWord();
    const uint8_t count = reader_->ReadByte();
    if (length != 6 + 2 * count) {
        Error(BadSegmentLength(0xFFDA));
        return false;
    }
    // The scan must be the one interleaved scan over every component of the frame, in ascending identifier
    // order (the order in which the blocks of an MCU are decoded and encoded).
    if (!frameSeen_ || count != componentCount_) {
        Error(kScanMismatch);
        return false;
    }
    int previous = -1;
    for (int i = 0; i < count; ++i) {
        const uint8_t id = reader_->ReadByte();
        const uint8_t tdTa = reader_->ReadByte();
        if (id > 3 || components_[id].H == 0 || id <= previous) {
            Error(kScanMismatch);
            return false;
        }
        if (tdTa >> 4 > 1 || (tdTa & 15) > 1) {
            Error(kTableId);
            return false;
        }
        components_[id].dcTable = tdTa >> 4;
        components_[id].acTable = tdTa & 15;
        previous = id;
    }
    reader_->ReadSpan(3);  // Ss, Se, Ah/Al: always 0, 63, 0 in a sequential scan
    return true;
}

bool TJpegRotation::ReadDRI()
{
    if (reader_->ReadWord() != 4) {
        Error(BadSegmentLength(0xFFDD));
        return false;
    }
    restartEnabled_ = true;
    restartInterval_ = reader_->ReadWord();
    return true;
}

bool TJpegRotation::SkipSegment()
{
    uint16_t length = 0;
    return ReadSegmentBody(length);
}

bool TJpegRotation::ReadComment()
{
    uint16_t length = 0;
    return ReadSegmentBody(length);  // the comment text is not used
}

bool TJpegRotation::ReadSegmentBody(uint16_t& length)
{
    length = reader_->ReadWord();
    if (length < 2) {
        Error("セグメントの長さが正しくありません。");
        return false;
    }
    reader_->ReadSpan(length - 2u);
    return true;
}

bool TJpegRotation::RewriteExif()
{
    // The segment runs from its length word; the length was checked in Analyze (SkipSegment).
    std::span<const uint8_t> lengthWord = reader_->ReadSpan(2);
    const size_t length = size_t(lengthWord[0]) << 8 | lengthWord[1];
    if (length < 2) {
        Error("セグメントの長さが正しくありません。");
        return false;
    }
    reader_->ReadSpan(length - 2);
    TExifRewriteParams params;
    params.mode = mode_;
    params.width = width_;
    params.height = height_;
    params.outputWidth = outputWidth_;
    params.outputHeight = outputHeight_;
    params.trimToMcu = TrimToMcu;
    params.rotateThumbnail = RotateThumbnail;
    params.thumbnailDepth = ThumbnailDepth;
    const std::vector<uint8_t> segment = rotaq::RewriteExif({lengthWord.data(), length}, params);
    writer_->WriteWord(0xFFE1);
    writer_->WriteBytes(segment.data(), segment.size());
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Huffman decoding

void TJpegRotation::CompleteHuffmanTables()
{
    // The same rule by which CopyDHT wrote the segments, so the written tables and the codes used agree. The
    // input's own tables stay for decoding.
    for (int tableClass = 0; tableClass < 2; ++tableClass)
        for (int id = 0; id < 2; ++id) {
            const THuffmanTable& table = tables_[tableClass][id];
            encoders_[tableClass][id].Build(table.IsComplete(tableClass) ? table : MakeStandardTable(tableClass, id));
        }
}

// The symbol of the next Huffman code, or -1 when the bits are no code of the table. Fast through the lookup of
// the decoder when the buffered bits hold the whole code; otherwise one bit at a time, exactly as the table's
// entries are searched, so that bits beyond a marker or the end are only fetched when the code needs them.
[[gnu::always_inline]] inline int TJpegRotation::HuffDecode(int tableClass, int id)
{
    const THuffmanDecoder& decoder = decoders_[tableClass][id];
    TInBitStreamFile& reader = *reader_;
    const unsigned peek = reader.Peek16();
    const int available = reader.BufferedBits();
    const unsigned entry = decoder.look[peek >> (16 - THuffmanDecoder::kLookBits)];
    if (entry != 0) {
        const int length = static_cast<int>(entry >> 8);
        if (length <= available) {
            reader.SkipBits(length);
            return static_cast<int>(entry & 0xFF);
        }
        return HuffDecodeSlow(tableClass, id);
    }
    for (int length = THuffmanDecoder::kLookBits + 1; length <= 16; ++length) {
        const int code = static_cast<int>(peek >> (16 - length));
        if (code <= decoder.maxCode[length]) {
            if (length > available) break;
            reader.SkipBits(length);
            return decoder.symbol[code + decoder.valueOffset[length]];
        }
    }
    return HuffDecodeSlow(tableClass, id);
}

int TJpegRotation::HuffDecodeSlow(int tableClass, int id)
{
    const THuffmanTable& table = tables_[tableClass][id];
    int code = 0, length = 0, index = 0;
    while (index < table.count) {
        code = code * 2 + reader_->ReadBit();
        ++length;
        for (; index < table.count && table.length[index] == length; ++index)
            if (table.code[index] == code) return table.symbol[index];
    }
    return -1;
}

// Reads size bits and extends them to a signed value (T.81 Figure F.12, EXTEND).
[[gnu::always_inline]] inline int TJpegRotation::ReceiveExtend(int size)
{
    if (size == 0) return 0;
    TInBitStreamFile& reader = *reader_;
    const int bits = static_cast<int>(size <= reader.BufferedBits() ? reader.TakeBits(size) : reader.ReadBits(size));
    return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
}

namespace {

// A code taken with its value bits: the symbol, the value (EXTEND applied), and the bits taken (right-aligned).
struct TTakenCode {
    int symbol;
    int value;
    uint32_t bits;
    int length;
};

// Takes the next code and its value bits through the decoder's fast table from bits held in locals (buffer: the
// bits, most significant first; buffered: how many). False, with nothing taken, when the table does not know the
// code or the bits at hand do not hold it whole: the general path then decodes it.
[[gnu::always_inline]] inline bool TakeFastCode(const THuffmanDecoder& decoder, uint64_t& buffer, int& buffered,
                                                TTakenCode& code)
{
    const int32_t entry = decoder.fast[buffer >> (64 - THuffmanDecoder::kFastBits)];
    int length = entry & 0xFF;
    code.symbol = (entry >> 8) & 0xFF;
    if (length <= buffered) {
        code.value = entry >> 16;
    } else {
        // A complete entry whose bits are not all at hand, or no entry: the general path.
        if (length == THuffmanDecoder::kNoFastCode || !(length & THuffmanDecoder::kValueFollows)) return false;
        const int size = entry >> 16;
        length = (length & ~THuffmanDecoder::kValueFollows) + size;
        if (length > buffered) return false;
        const int bits = static_cast<int>(buffer >> (64 - length)) & ((1 << size) - 1);
        code.value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
    }
    code.bits = static_cast<uint32_t>(buffer >> (64 - length));
    code.length = length;
    buffer <<= length;
    buffered -= length;
    return true;
}

// Bits on their way into the code store, stored 32 at a time (big-endian); a local of the decoding loop.
struct TCodeBits {
    uint8_t* out;
    uint64_t buffer;  // pending bits, right-aligned
    int pending;
};

// Appends count bits (at most 32) of value, which has no bits above them. Without a branch, whose outcome would
// be hard to predict: the oldest 32 pending bits are always stored, and kept only when there are 32 of them
// (otherwise the next store overwrites them; the store has room for that).
[[gnu::always_inline]] inline void PutCode(TCodeBits& bits, uint32_t value, int count)
{
    bits.buffer = bits.buffer << count | value;
    bits.pending += count;
    const int full = bits.pending >= 32;
    StoreBigEndian32(bits.out, static_cast<uint32_t>(bits.buffer >> ((bits.pending - 32) & 63)));
    bits.out += 4 * full;
    bits.pending -= 32 * full;
}

// Codes the non-zero AC coefficient value at position after the one at previous: ZRL for every 16 zeros
// between them, then the code of run/size and the value bits (T.81 F.1.2.2).
[[gnu::always_inline]] inline void PutCoefficient(TCodeBits& bits, const THuffmanEncoder& table, int& previous,
                                                  int position, int value)
{
    int run = position - previous - 1;
    previous = position;
    for (; run > 15; run -= 16) PutCode(bits, table.code[0xF0], table.length[0xF0]);
    const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    const int size = std::bit_width(magnitude);  // 1..10: the decoder takes no larger value
    const int symbol = run << 4 | size;
    const unsigned valueBits = static_cast<unsigned>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
    PutCode(bits, unsigned(table.code[symbol]) << size | valueBits, table.length[symbol] + size);
}

}  // namespace

// The general path of one AC code at position: symbol, then (unless EOB) the position checks and the value, in
// the order in which the bits are needed. Symbol -1 when the bits are no code of the table or the block would
// run past 63. (The result is returned by value, so that the decoding loop keeps its state in registers.)
TJpegRotation::TSlowCode TJpegRotation::DecodeAcSlow(int id, int position)
{
    TSlowCode code{HuffDecode(hcAC, id), 0, position};
    if (code.symbol <= 0) return code;  // no code, or EOB
    const int run = code.symbol >> 4, size = code.symbol & 15;
    // Baseline AC coefficients have sizes 1..10 (T.81 F.1.2.2).
    if (size > 10 || (run > 0 && position + run - 1 > 63)) return {-1, 0, position};
    code.position += run;
    code.value = ReceiveExtend(size);
    if (code.position > 63) code.symbol = -1;
    return code;
}

// Decodes one block and codes it at once, transformed by the rule, into the code store (see TComponent): its DC
// coefficient as 16 bits, then its AC coefficients the one canonical way, in the output's codes: each with the run
// of zeros before it (ZRL for every 16 zeros, T.81 F.1.2.2), and EOB unless the last one is at 63.
//
// Codes that the fast tables know and whose bits are buffered are decoded with the bits held in locals; any other
// code takes the general path (HuffDecode, ReceiveExtend), which reads exactly the bits it needs when it needs
// them, so that a marker or the end of the data is met as the bit reader defines.
//
// Without a transposition the coefficients keep their order and at most change sign (which flips their value
// bits): a code that the input wrote the canonical way with the codes the output keeps is copied, value bits
// flipped as needed. A transposition moves the coefficients, so they are gathered first and coded afterwards.
template <TJpegRotation::TBlockCoding Coding>
bool TJpegRotation::DecodeBlock(TComponent& component, uint64_t& blockEntry, const TBlockRule& rule)
{
    TInBitStreamFile& reader = *reader_;
    reader.EnsureBits();
    uint64_t buffer;
    int buffered;
    reader.Lend(buffer, buffered);
    TTakenCode code;
    int difference;
    if (TakeFastCode(decoders_[hcDC][component.dcTable], buffer, buffered, code)) {
        difference = code.value;
    } else {
        reader.Return(buffer, buffered);
        const int category = HuffDecode(hcDC, component.dcTable);
        // Baseline DC differences have categories 0..11 (T.81 F.1.2.1).
        if (category < 0 || category > 11) return false;
        difference = ReceiveExtend(category);
        reader.Lend(buffer, buffered);
    }
    const int dc = component.dcPredictor + difference;
    if (dc < INT16_MIN || dc > INT16_MAX) {
        reader.Return(buffer, buffered);
        return false;
    }
    component.dcPredictor = dc;

    // The code store's pending bits are held in locals while the block is coded.
    if (size_t(codeOut_ - codes_) > codeCapacity_) throw std::bad_alloc();  // the store's bound was wrong
    TCodeBits bits{codeOut_, codeBuffer_, codeBits_};
    const uint64_t start = uint64_t(bits.out - codes_) * 8 + bits.pending;
    PutCode(bits, static_cast<uint16_t>(dc), 16);

    const THuffmanEncoder& table = encoders_[hcAC][component.acTable];
    const uint64_t negate = rule.negate;
    if constexpr (Coding == bcCopy) {
        // The input's codes are the output's: a code the input wrote the canonical way is copied, value bits
        // flipped when the value is negated. Only ZRLs may be written otherwise, by an encoder that does not
        // follow the canonical way: they are held back and written only when a coefficient follows them. (A
        // complete table has no other code for zeros alone.)
        const int32_t* const fast = decoders_[hcAC][component.acTable].copy;
        const uint16_t* const flip = rule.flip;
        int zrls = 0;
        int position = 1;
        for (; position < 64; ++position) {
            if (buffered < 32) {
                reader.Return(buffer, buffered);
                reader.EnsureBits();
                reader.Lend(buffer, buffered);
            }
            const int32_t entry = fast[buffer >> (64 - THuffmanDecoder::kFastBits)];
            const int symbol = (entry >> 8) & 0xFF;
            int length = entry & 0xFF;
            if (length > buffered) {
                // Value bits beyond the lookahead; otherwise (no entry, or a complete entry whose bits are not
                // all at hand) the general path.
                if (length != THuffmanDecoder::kNoFastCode && (length & THuffmanDecoder::kValueFollows))
                    length = (length & ~THuffmanDecoder::kValueFollows) + (symbol & 15);
                if (length > buffered) {
                    reader.Return(buffer, buffered);
                    const TSlowCode slow = DecodeAcSlow(component.acTable, position);
                    if (slow.symbol < 0) return false;
                    reader.Lend(buffer, buffered);
                    if (slow.symbol == 0) break;  // EOB
                    position = slow.position;
                    if (slow.value == 0) {
                        ++zrls;
                        continue;
                    }
                    for (; zrls > 0; --zrls) PutCode(bits, table.code[0xF0], table.length[0xF0]);
                    const int size = slow.symbol & 15;
                    const int value = (negate >> position) & 1 ? -slow.value : slow.value;
                    const unsigned valueBits = static_cast<unsigned>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
                    PutCode(bits, unsigned(table.code[slow.symbol]) << size | valueBits, table.length[slow.symbol] + size);
                    continue;
                }
            }
            const uint32_t taken = static_cast<uint32_t>(buffer >> (64 - length));
            buffer <<= length;
            buffered -= length;
            if (symbol == 0) break;  // EOB
            position += symbol >> 4;
            if (position > 63) {
                reader.Return(buffer, buffered);
                return false;
            }
            const uint32_t mask = static_cast<uint32_t>(entry) >> 16;
            if (mask == 0) {  // ZRL
                ++zrls;
                continue;
            }
            for (; zrls > 0; --zrls) PutCode(bits, table.code[0xF0], table.length[0xF0]);
            PutCode(bits, taken ^ (mask & flip[position]), length);
        }
        reader.Return(buffer, buffered);
        // EOB unless the block ended, without one, right after a coefficient at 63.
        if (position < 64 || zrls > 0) PutCode(bits, table.code[0x00], table.length[0x00]);
    } else {
        // bcRecode: the output position of the last coefficient coded.
        int previous = 0;
        // bcTransposed: the non-zero AC coefficients at their output positions (unset entries are never read).
        int16_t block[64];
        uint64_t present = 0;
        const THuffmanDecoder& decoder = decoders_[hcAC][component.acTable];
        for (int position = 1; position < 64; ++position) {
            if (buffered < 32) {
                reader.Return(buffer, buffered);
                reader.EnsureBits();
                reader.Lend(buffer, buffered);
            }
            int value;
            if (TakeFastCode(decoder, buffer, buffered, code)) {
                if (code.symbol == 0) break;  // EOB
                position += code.symbol >> 4;
                if (position > 63) {
                    reader.Return(buffer, buffered);
                    return false;
                }
                value = code.value;
            } else {
                reader.Return(buffer, buffered);
                const TSlowCode slow = DecodeAcSlow(component.acTable, position);
                if (slow.symbol < 0) return false;
                reader.Lend(buffer, buffered);
                if (slow.symbol == 0) break;  // EOB
                position = slow.position;
                value = slow.value;
            }
            if (value == 0) continue;  // ZRL, or a run of zeros that an optimised table coded as run/0
            if constexpr (Coding == bcTransposed) {
                const int target = rule.target[position];
                block[target] = static_cast<int16_t>(value);
                present |= uint64_t{1} << target;
            } else {
                PutCoefficient(bits, table, previous, position, (negate >> position) & 1 ? -value : value);
            }
        }
        reader.Return(buffer, buffered);
        if constexpr (Coding == bcTransposed) {
            while (present != 0) {
                const int target = std::countr_zero(present);
                present &= present - 1;
                const int value = block[target];
                PutCoefficient(bits, table, previous, target, (negate >> target) & 1 ? -value : value);
            }
        }
        if (previous != 63) PutCode(bits, table.code[0x00], table.length[0x00]);  // EOB
    }

    const uint64_t end = uint64_t(bits.out - codes_) * 8 + bits.pending;
    blockEntry = start << kLengthBits | (end - start - 16);
    codeOut_ = bits.out;
    codeBuffer_ = bits.buffer;
    codeBits_ = bits.pending;
    return true;
}

bool TJpegRotation::DecodeScan()
{
    size_t blockCount = 0;
    for (int id = 0; id < 4; ++id) {
        TComponent& component = components_[id];
        component.dcPredictor = 0;
        if (component.H == 0) continue;
        const size_t blocks = size_t(component.blocksPerRow) * size_t(component.blockRows);
        component.blockStore.Allocate(blocks * sizeof(uint64_t));
        component.blocks = static_cast<uint64_t*>(component.blockStore.Data());
        blockCount += blocks;
    }
    // Bound of the code store, of which only the pages written are ever taken: a block takes at most 16 DC bits,
    // 3 ZRL and an EOB (16 bits each) and 26 bits for each non-zero AC coefficient; every such coefficient took
    // at least two bits of the scan, and the scan holds no more bits than the bytes left.
    const size_t perBlock = kMaxBlockCodeBytes;
    const size_t byCoefficients = (blockCount * (16 + 4 * 16) + 13 * 8 * reader_->BytesLeft()) / 8 + 1;
    codeCapacity_ = std::min(blockCount * perBlock, byCoefficients);
    // Slack: a block may start anywhere below the capacity and write its whole bound, and reads take 8 bytes.
    codeStore_.Allocate(codeCapacity_ + perBlock + 16);
    codes_ = codeOut_ = static_cast<uint8_t*>(codeStore_.Data());
    codeBuffer_ = 0;
    codeBits_ = 0;
    for (int tableClass = 0; tableClass < 2; ++tableClass)
        for (int id = 0; id < 2; ++id) {
            decoders_[tableClass][id].Build(tables_[tableClass][id]);
            decoders_[tableClass][id].BuildFast(tables_[tableClass][id], tableClass);
            if (tableClass == hcAC) decoders_[tableClass][id].BuildCopy(tables_[tableClass][id]);
        }
    const TBlockRule& rule = BlockRule(mode_);
    // The output keeps an input AC table that is complete (CompleteHuffmanTables).
    for (TComponent& component : components_)
        component.acCodesKept = tables_[hcAC][component.acTable].IsComplete(hcAC);
    const bool transposed = IsQuarterTurn(mode_);

    int restartCounter = 0;
    for (int row = 0; row < mcuRows_; ++row) {
        if (OnProgress) OnProgress(row);
        for (int column = 0; column < mcusPerRow_; ++column) {
            for (TComponent& component : components_) {
                if (component.H == 0) continue;
                for (int v = 0; v < component.V; ++v) {
                    uint64_t* block = &component.Block(row * component.V + v, column * component.H);
                    for (int h = 0; h < component.H; ++h, ++block) {
                        bool ok;
                        if (transposed)
                            ok = DecodeBlock<bcTransposed>(component, *block, rule);
                        else if (component.acCodesKept)
                            ok = DecodeBlock<bcCopy>(component, *block, rule);
                        else
                            ok = DecodeBlock<bcRecode>(component, *block, rule);
                        if (!ok) {
                            Error(kHuffmanBlockError);
                            return false;
                        }
                    }
                }
            }
            if (restartEnabled_ && ++restartCounter == restartInterval_ &&
                !(row == mcuRows_ - 1 && column == mcusPerRow_ - 1)) {
                for (TComponent& component : components_) component.dcPredictor = 0;
                restartCounter = 0;
                reader_->ReadWord();  // the RSTn marker; its number is not checked
            }
        }
    }
    // The last block's bits, left-aligned in a whole word (the slack is there for it).
    StoreBigEndian32(codeOut_, static_cast<uint32_t>(codeBuffer_ << (32 - codeBits_)));
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Encoding the scan in the order of the output

namespace {

// Appends count bits (at most 32) of value, which has no bits above them, to entropy-coded data: stored 32 at a
// time, each byte 0xFF followed by a stuffed 0x00.
[[gnu::always_inline]] inline void PutScanBits(TCodeBits& bits, uint32_t value, int count)
{
    bits.buffer = bits.buffer << count | value;
    bits.pending += count;
    if (bits.pending >= 32) {
        bits.pending -= 32;
        StoreStuffedWord(bits.out, static_cast<uint32_t>(bits.buffer >> bits.pending));
    }
}

// Completes the last partial byte with 1-bits and stores the pending bytes, stuffed (before a marker).
void PadScanBits(TCodeBits& bits)
{
    if (bits.pending % 8 != 0) {
        const int free = 8 - bits.pending % 8;
        bits.buffer = bits.buffer << free | ((1u << free) - 1);
        bits.pending += free;
    }
    while (bits.pending >= 8) {
        bits.pending -= 8;
        const uint8_t byte = static_cast<uint8_t>(bits.buffer >> bits.pending);
        *bits.out++ = byte;
        if (byte == 0xFF) *bits.out++ = 0x00;
    }
}

}  // namespace

// Walks the output MCU grid and writes for every output block the input block that sourceOf names, whose
// transformed AC code lies ready in the code store: codes its DC difference, then copies that code. Writes
// restart markers as the input's restart interval asks.
template <class SourceOf>
bool TJpegRotation::EncodeBlocks(SourceOf sourceOf)
{
    const bool quarterTurn = IsQuarterTurn(mode_);
    const int outputMcusPerRow = quarterTurn ? mcuRows_ : mcusPerRow_;
    const int outputMcuRows = quarterTurn ? mcusPerRow_ : mcuRows_;
    const bool widthReduced = outputWidth_ != width_, heightReduced = outputHeight_ != height_;
    // A trimmed partial MCU row or column would come first in the output: it is skipped.
    const int firstRow = (quarterTurn ? widthReduced : heightReduced) ? 1 : 0;
    const int firstColumn = (quarterTurn ? heightReduced : widthReduced) ? 1 : 0;
    const uint8_t* const codes = codes_;

    // The scan is written straight into the stream's room, made before each MCU to hold at least one more: a
    // block takes at most its code in the store and 11 bits more for its DC code (at most 27 bits in place of the
    // 16 stored), the pending bits and a restart marker at most 8 bytes; stuffing at most doubles the bytes.
    size_t blocksPerMcu = 0;
    for (const TComponent& component : components_) blocksPerMcu += size_t(component.H) * component.V;
    const size_t mcuBound = 2 * (blocksPerMcu * (kMaxBlockCodeBytes + 2) + 8);
    TOutBitStreamFile& writer = *writer_;
    size_t room = 0;
    TCodeBits bits{writer.Reserve(mcuBound, room), 0, 0};
    const uint8_t* limit = bits.out + room;
    writer.Lend(bits.buffer, bits.pending);
    bool ok = true;

    for (TComponent& component : components_) component.dcPredictor = 0;
    int restartCounter = 0, restartNumber = 0;
    for (int row = firstRow; ok && row < outputMcuRows; ++row) {
        if (OnProgress) OnProgress(mcuRows_ + row);
        for (int column = firstColumn; ok && column < outputMcusPerRow; ++column) {
            if (size_t(limit - bits.out) < mcuBound) {
                writer.Commit(bits.out);
                bits.out = writer.Reserve(mcuBound, room);
                limit = bits.out + room;
            }
            for (TComponent& component : components_) {
                if (component.H == 0) continue;
                const int outH = quarterTurn ? component.V : component.H;
                const int outV = quarterTurn ? component.H : component.V;
                const THuffmanEncoder& dcTable = encoders_[hcDC][component.dcTable];
                for (int v = 0; v < outV; ++v) {
                    for (int h = 0; h < outH; ++h) {
                        const int r = row * outV + v, c = column * outH + h;
                        const TBlockPosition source = sourceOf(r, c, component.blockRows, component.blocksPerRow);
                        const uint64_t entry = component.Block(source.row, source.column);
                        // The turns read the stores across their rows: the entry of the block four MCUs ahead
                        // and the code of the block two MCUs ahead are fetched early.
                        if (quarterTurn) {
                            if (column + 2 * kPrefetchMcus < outputMcusPerRow) {
                                const TBlockPosition far = sourceOf(r, c + 2 * kPrefetchMcus * outH,
                                                                    component.blockRows, component.blocksPerRow);
                                __builtin_prefetch(&component.Block(far.row, far.column));
                            }
                            if (column + kPrefetchMcus < outputMcusPerRow) {
                                const TBlockPosition ahead = sourceOf(r, c + kPrefetchMcus * outH, component.blockRows,
                                                                      component.blocksPerRow);
                                const uint64_t next = component.Block(ahead.row, ahead.column) >> kLengthBits;
                                __builtin_prefetch(codes + (next >> 3));
                                __builtin_prefetch(codes + (next >> 3) + 64);
                            }
                        }
                        uint64_t at = entry >> kLengthBits;
                        int length = static_cast<int>(entry & ((1u << kLengthBits) - 1));
                        const int dc = static_cast<int16_t>(BitsAt(codes, at) >> 48);
                        at += 16;
                        const int diff = dc - component.dcPredictor;  // the DC coefficient never changes sign
                        component.dcPredictor = dc;
                        const int category = std::bit_width(static_cast<unsigned>(diff < 0 ? -diff : diff));
                        if (category > 11) {
                            ok = false;
                            break;
                        }
                        const unsigned diffBits =
                            static_cast<unsigned>(diff < 0 ? diff - 1 : diff) & ((1u << category) - 1);
                        PutScanBits(bits, unsigned(dcTable.code[category]) << category | diffBits,
                                    dcTable.length[category] + category);
                        for (; length > 32; length -= 32, at += 32)
                            PutScanBits(bits, static_cast<uint32_t>(BitsAt(codes, at) >> 32), 32);
                        if (length > 0) PutScanBits(bits, static_cast<uint32_t>(BitsAt(codes, at) >> (64 - length)), length);
                    }
                    if (!ok) break;
                }
                if (!ok) break;
            }
            if (ok && restartEnabled_ && ++restartCounter == restartInterval_ &&
                !(row == outputMcuRows - 1 && column == outputMcusPerRow - 1)) {
                for (TComponent& component : components_) component.dcPredictor = 0;
                restartCounter = 0;
                PadScanBits(bits);
                *bits.out++ = 0xFF;
                *bits.out++ = static_cast<uint8_t>(0xD0 + restartNumber);
                restartNumber = (restartNumber + 1) % 8;
            }
        }
    }
    writer.Commit(bits.out);
    writer.Return(bits.buffer, bits.pending);
    return ok;
}

// The rule inside the blocks of each mode, applied while the scan is decoded; in(u, v) is the input coefficient
// at vertical frequency u and horizontal frequency v.
const TJpegRotation::TBlockRule& TJpegRotation::BlockRule(TRotationMode mode)
{
    // rmNone: out(u, v) = in(u, v).
    static constexpr TBlockRule kNone = TBlockRule::Make(false, false, false);
    // rmRight90 = transpose, then mirror left-right: out(u, v) = (-1)^v in(v, u), odd columns negated.
    static constexpr TBlockRule kRight90 = TBlockRule::Make(true, false, true);
    // rmLeft90 = transpose, then mirror top-bottom: out(u, v) = (-1)^u in(v, u), odd rows negated.
    static constexpr TBlockRule kLeft90 = TBlockRule::Make(true, true, false);
    // rmRotate180 = both mirrors: out(u, v) = (-1)^(u+v) in(u, v).
    static constexpr TBlockRule kRotate180 = TBlockRule::Make(false, true, true);
    // rmMirrorLR: out(u, v) = (-1)^v in(u, v), odd columns negated.
    static constexpr TBlockRule kMirrorLR = TBlockRule::Make(false, false, true);
    // rmMirrorTB: out(u, v) = (-1)^u in(u, v), odd rows negated.
    static constexpr TBlockRule kMirrorTB = TBlockRule::Make(false, true, false);
    switch (mode) {
    case rmRight90: return kRight90;
    case rmLeft90: return kLeft90;
    case rmRotate180: return kRotate180;
    case rmMirrorLR: return kMirrorLR;
    case rmMirrorTB: return kMirrorTB;
    case rmNone: break;
    }
    return kNone;
}

// In the routines below (r, c) is an output block position (block row, block column) of one component, R and B
// the block rows and blocks per row of that component's input store.

// rmNone: nothing moves; the scan is coded again unchanged.
bool TJpegRotation::EncodeNone()
{
    return EncodeBlocks([](int r, int c, int, int) { return TBlockPosition{r, c}; });
}

// rmRight90: output block (r, c) comes from input block (R-1-c, r): the input's bottom block row becomes the
// output's left block column.
bool TJpegRotation::EncodeRight90()
{
    return EncodeBlocks([](int r, int c, int R, int) { return TBlockPosition{R - 1 - c, r}; });
}

// rmLeft90: output block (r, c) comes from input block (c, B-1-r): the input's right block column becomes the
// output's top block row.
bool TJpegRotation::EncodeLeft90()
{
    return EncodeBlocks([](int r, int c, int, int B) { return TBlockPosition{c, B - 1 - r}; });
}

// rmRotate180: output block (r, c) comes from input block (R-1-r, B-1-c).
bool TJpegRotation::EncodeRotate180()
{
    return EncodeBlocks([](int r, int c, int R, int B) { return TBlockPosition{R - 1 - r, B - 1 - c}; });
}

// rmMirrorLR: block columns in reverse order; output block (r, c) comes from input block (r, B-1-c).
bool TJpegRotation::EncodeMirrorLR()
{
    return EncodeBlocks([](int r, int c, int, int B) { return TBlockPosition{r, B - 1 - c}; });
}

// rmMirrorTB: block rows in reverse order; output block (r, c) comes from input block (R-1-r, c).
bool TJpegRotation::EncodeMirrorTB()
{
    return EncodeBlocks([](int r, int c, int R, int) { return TBlockPosition{R - 1 - r, c}; });
}

bool TJpegRotation::EncodeScan()
{
    switch (mode_) {
    case rmRight90: return EncodeRight90();
    case rmLeft90: return EncodeLeft90();
    case rmRotate180: return EncodeRotate180();
    case rmMirrorLR: return EncodeMirrorLR();
    case rmMirrorTB: return EncodeMirrorTB();
    case rmNone: break;
    }
    return EncodeNone();
}

}  // namespace rotaq
