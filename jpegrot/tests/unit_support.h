// Hand-built JPEG files and EXIF segments for the unit tests, written without the code under test.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace unit {

// Bits most significant first, each data byte 0xFF followed by a stuffed 0x00; padding with 1-bits.
class TBits {
public:
    void Put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = static_cast<uint8_t>(byte_ << 1 | ((value >> i) & 1));
            if (++used_ == 8) Store();
        }
    }
    void Pad()
    {
        while (used_ != 0) Put(1, 1);
    }
    std::vector<uint8_t> bytes;

private:
    void Store()
    {
        bytes.push_back(byte_);
        if (byte_ == 0xFF) bytes.push_back(0x00);
        byte_ = 0;
        used_ = 0;
    }
    uint8_t byte_ = 0;
    int used_ = 0;
};

inline void PutWord(std::vector<uint8_t>& out, int value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

inline void Append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// T.81 Table K.3 (DC luminance) counts and the code of each category 0..11.
inline const uint8_t kStandardDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
inline const uint32_t kStandardDcCode[12] = {0b00, 0b010, 0b011, 0b100, 0b101, 0b110,
                                             0b1110, 0b11110, 0b111110, 0b1111110, 0b11111110, 0b111111110};
inline const int kStandardDcLength[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};
// T.81 Table K.5 (AC luminance) counts; its symbols start 0x01 0x02 0x03 0x00 (EOB, code 1010).
inline const uint8_t kStandardAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
inline const uint8_t kStandardAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// One AC code of a scan: its symbol (run << 4 | size) and the value coded in its size bits.
struct TAcCode {
    uint8_t symbol;
    int value;
};

struct TGrayJpeg {
    int blocksWide = 1, blocksHigh = 1;
    std::vector<int> dc;               // DC value of each block, raster order
    std::vector<std::vector<TAcCode>> ac;  // AC codes of the first blocks, EOB included where wanted; the other
                                           // blocks have no AC coefficients (just EOB)
    std::vector<uint8_t> acSymbols;    // when not empty: the AC table, each symbol with an 8-bit code (its index)
    int restartInterval = 0;           // DRI segment and RSTn markers when above 0
    bool optimisedTables = false;      // DC table with codes for categories 0 and 2 only, AC table with EOB only;
                                       // the DC differences must then be 0, ±2 or ±3
    std::vector<uint8_t> afterStart;   // segments placed right after SOI

    // The file: SOI, extra segments, DQT, SOF0, DHT (DC), DHT (AC), [DRI], SOS, scan, EOI.
    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> out{0xFF, 0xD8};
        Append(out, afterStart);
        PutWord(out, 0xFFDB);
        PutWord(out, 67);
        out.push_back(0);
        out.insert(out.end(), 64, 1);
        PutWord(out, 0xFFC0);
        PutWord(out, 11);
        out.push_back(8);
        PutWord(out, blocksHigh * 8);
        PutWord(out, blocksWide * 8);
        out.insert(out.end(), {1, 1, 0x11, 0});
        AppendTables(out);
        if (restartInterval > 0) {
            PutWord(out, 0xFFDD);
            PutWord(out, 4);
            PutWord(out, restartInterval);
        }
        PutWord(out, 0xFFDA);
        PutWord(out, 8);
        out.insert(out.end(), {1, 1, 0x00, 0, 63, 0});
        Append(out, Scan());
        PutWord(out, 0xFFD9);
        return out;
    }

    std::vector<uint8_t> Scan() const
    {
        TBits bits;
        std::vector<uint8_t> out;
        int predictor = 0, marker = 0;
        const int blocks = blocksWide * blocksHigh;
        for (int i = 0; i < blocks; ++i) {
            const int diff = dc[i] - predictor;
            predictor = dc[i];
            PutDc(bits, diff);
            if (size_t(i) < ac.size()) {
                for (const TAcCode& code : ac[i]) PutAc(bits, code);
            } else if (optimisedTables) {
                bits.Put(0, 1);  // EOB
            } else {
                PutAc(bits, {0x00, 0});  // EOB
            }
            if (restartInterval > 0 && (i + 1) % restartInterval == 0 && i + 1 < blocks) {
                bits.Pad();
                Append(out, bits.bytes);
                bits.bytes.clear();
                PutWord(out, 0xFFD0 + marker);
                marker = (marker + 1) % 8;
                predictor = 0;
            }
        }
        bits.Pad();
        Append(out, bits.bytes);
        return out;
    }

private:
    void AppendTables(std::vector<uint8_t>& out) const
    {
        if (optimisedTables) {
            // DC: two codes of length 1 for categories 0 and 2. AC: one code of length 1 for EOB.
            out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x15, 0x00, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
            out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
            return;
        }
        PutWord(out, 0xFFC4);
        PutWord(out, 2 + 17 + 12);
        out.push_back(0x00);
        out.insert(out.end(), std::begin(kStandardDcCounts), std::end(kStandardDcCounts));
        for (int i = 0; i < 12; ++i) out.push_back(static_cast<uint8_t>(i));
        PutWord(out, 0xFFC4);
        if (!acSymbols.empty()) {
            PutWord(out, 2 + 17 + static_cast<int>(acSymbols.size()));
            out.push_back(0x10);
            const uint8_t counts[16] = {0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(acSymbols.size())};
            out.insert(out.end(), std::begin(counts), std::end(counts));
            Append(out, acSymbols);
            return;
        }
        PutWord(out, 2 + 17 + 162);
        out.push_back(0x10);
        out.insert(out.end(), std::begin(kStandardAcCounts), std::end(kStandardAcCounts));
        out.insert(out.end(), std::begin(kStandardAcSymbols), std::end(kStandardAcSymbols));
    }

    // With the file's AC table; the canonical codes of the standard one are worked out from its counts here.
    void PutAc(TBits& bits, const TAcCode& ac) const
    {
        const int size = ac.symbol & 15;
        const uint32_t valueBits = static_cast<uint32_t>(ac.value < 0 ? ac.value - 1 : ac.value);
        if (!acSymbols.empty()) {
            for (size_t i = 0; i < acSymbols.size(); ++i) {
                if (acSymbols[i] != ac.symbol) continue;
                bits.Put(static_cast<uint32_t>(i), 8);
                if (size > 0) bits.Put(valueBits, size);
                return;
            }
            throw std::invalid_argument("symbol not in the AC table");
        }
        uint32_t code = 0;
        int index = 0;
        for (int length = 1; length <= 16; ++length, code <<= 1) {
            for (int i = 0; i < kStandardAcCounts[length - 1]; ++i, ++index, ++code) {
                if (kStandardAcSymbols[index] != ac.symbol) continue;
                bits.Put(code, length);
                if (size > 0) bits.Put(valueBits, size);
                return;
            }
        }
        throw std::invalid_argument("symbol not in the AC table");
    }

    void PutDc(TBits& bits, int diff) const
    {
        int magnitude = diff < 0 ? -diff : diff, category = 0;
        while (magnitude >> category) ++category;
        if (optimisedTables) bits.Put(category == 0 ? 0 : 1, 1);
        else bits.Put(kStandardDcCode[category], kStandardDcLength[category]);
        if (category > 0) bits.Put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), category);
    }
};

// An APP1 EXIF segment (from its length word on) with IFD0, Exif IFD, IFD1 and a thumbnail, in this order.
// Every entry position is kept so that tests can look at the bytes they expect to change.
struct TExifSegment {
    bool littleEndian = true;
    uint16_t orientation = 6;
    uint16_t pixelType = 4;  // 3 SHORT or 4 LONG
    uint32_t pixelX = 1000, pixelY = 750;
    uint16_t compression = 6;
    std::vector<uint8_t> thumbnail;
    size_t paddingBeforeThumbnail = 0;
    // Overrides of offsets (0: the natural value).
    uint32_t exifIfdOffset = 0, ifd1Offset = 0;

    // TIFF offsets, filled by Build. An entry's "value" position is the 10 bytes after its tag.
    size_t orientationValue = 0;
    size_t mainXRes = 0, mainYRes = 0, pixelXEntry = 0, pixelYEntry = 0, focalX = 0, focalY = 0;
    size_t thumbWidth = 0, thumbLength = 0, thumbXRes = 0, thumbYRes = 0, thumbLengthValue = 0, thumbStart = 0;

    static constexpr size_t kTiffStart = 8;  // in the segment: length word, "Exif", two zero bytes

    std::vector<uint8_t> Build()
    {
        tiff_.clear();
        Word(littleEndian ? 0x4949 : 0x4D4D);
        tiff_[0] = tiff_[1] = littleEndian ? 0x49 : 0x4D;
        Word(42);
        DWord(8);
        // IFD0 at 8: 4 entries, rationals at 62.
        Word(4);
        orientationValue = Entry(0x0112, 3, 1, 0) + 6;
        SetWordAt(orientationValue, orientation);
        mainXRes = Entry(0x011A, 5, 1, 62);
        mainYRes = Entry(0x011B, 5, 1, 70);
        Entry(0x8769, 4, 1, exifIfdOffset ? exifIfdOffset : 78);
        DWord(ifd1Offset ? ifd1Offset : 148);
        Rational(72, 1);
        Rational(300, 1);
        // Exif IFD at 78, rationals at 132.
        Word(4);
        pixelXEntry = Entry(0xA002, pixelType, 1, 0);
        SetValue(pixelXEntry, pixelX);
        pixelYEntry = Entry(0xA003, pixelType, 1, 0);
        SetValue(pixelYEntry, pixelY);
        focalX = Entry(0xA20E, 5, 1, 132);
        focalY = Entry(0xA20F, 5, 1, 140);
        DWord(0);
        Rational(4000, 1);
        Rational(3000, 1);
        // IFD1 at 148, rationals at 238, thumbnail after the padding.
        thumbStart = 254 + paddingBeforeThumbnail;
        Word(7);
        thumbWidth = Entry(0x0100, 3, 1, 0);
        SetWordAt(thumbWidth + 6, 160);
        thumbLength = Entry(0x0101, 3, 1, 0);
        SetWordAt(thumbLength + 6, 120);
        SetWordAt(Entry(0x0103, 3, 1, 0) + 6, compression);
        thumbXRes = Entry(0x011A, 5, 1, 238);
        thumbYRes = Entry(0x011B, 5, 1, 246);
        Entry(0x0201, 4, 1, static_cast<uint32_t>(thumbStart));
        thumbLengthValue = Entry(0x0202, 4, 1, static_cast<uint32_t>(thumbnail.size())) + 6;
        DWord(0);
        Rational(96, 1);
        Rational(180, 1);
        tiff_.insert(tiff_.end(), paddingBeforeThumbnail, 0xEE);
        Append(tiff_, thumbnail);

        std::vector<uint8_t> segment;
        PutWord(segment, static_cast<int>(kTiffStart + tiff_.size()));
        segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
        Append(segment, tiff_);
        return segment;
    }

    uint16_t WordAt(const std::vector<uint8_t>& segment, size_t tiffOffset) const
    {
        const uint8_t* p = segment.data() + kTiffStart + tiffOffset;
        return littleEndian ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t DWordAt(const std::vector<uint8_t>& segment, size_t tiffOffset) const
    {
        const uint32_t a = WordAt(segment, tiffOffset), b = WordAt(segment, tiffOffset + 2);
        return littleEndian ? (b << 16 | a) : (a << 16 | b);
    }

private:
    void Word(uint16_t value)
    {
        tiff_.resize(tiff_.size() + 2);
        SetWordAt(tiff_.size() - 2, value);
    }
    void DWord(uint32_t value)
    {
        Word(littleEndian ? uint16_t(value) : uint16_t(value >> 16));
        Word(littleEndian ? uint16_t(value >> 16) : uint16_t(value));
    }
    void SetWordAt(size_t offset, uint16_t value)
    {
        tiff_[offset + (littleEndian ? 0 : 1)] = uint8_t(value);
        tiff_[offset + (littleEndian ? 1 : 0)] = uint8_t(value >> 8);
    }
    // Returns the offset of the 10 bytes after the tag.
    size_t Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        Word(tag);
        const size_t rest = tiff_.size();
        Word(type);
        DWord(count);
        DWord(value);
        return rest;
    }
    void SetValue(size_t entryRest, uint32_t value)
    {
        if (pixelType == 3) {
            SetWordAt(entryRest + 6, uint16_t(value));
            SetWordAt(entryRest + 8, 0);
        } else {
            const size_t at = entryRest + 6;
            SetWordAt(at, littleEndian ? uint16_t(value) : uint16_t(value >> 16));
            SetWordAt(at + 2, littleEndian ? uint16_t(value >> 16) : uint16_t(value));
        }
    }
    void Rational(uint32_t numerator, uint32_t denominator)
    {
        DWord(numerator);
        DWord(denominator);
    }

    std::vector<uint8_t> tiff_;
};

}  // namespace unit
