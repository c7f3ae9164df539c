// Huffman tables of baseline JPEG: the canonical codes of a DHT table (ITU-T T.81 Annex C), the standard
// tables of Annex K, completion of optimised tables, and the lookup structures for decoding and encoding.
#pragma once

#include <cstdint>
#include <span>

namespace rotaq {

enum THuffmanClass : int { hcDC = 0, hcAC = 1 };

// One table as a DHT segment defines it: entries ordered by increasing code length, each with its length,
// symbol and canonical code (right-aligned).
struct THuffmanTable {
    int count = 0;
    uint8_t length[256] = {};
    uint8_t symbol[256] = {};
    uint16_t code[256] = {};

    // Builds the table from the 16 code counts and the symbols of a DHT table. False when the counts do not fit
    // a prefix code (a code would need more bits than its length; T.81 Figure C.2) or exceed 256 symbols.
    bool Define(const uint8_t counts[16], std::span<const uint8_t> symbols);
    // True when the table has a code for every symbol that a baseline block can need: 12 codes for the DC
    // categories 0..11, or 162 codes for EOB, ZRL and every run/size pair with size 1..10.
    bool IsComplete(int tableClass) const;
};

// Code counts and symbols of the standard tables of T.81 Annex K (K.3 to K.6), by class and id.
struct TStandardTable {
    const uint8_t* counts;  // 16
    const uint8_t* symbols;
    int symbolCount;
};
TStandardTable StandardTable(int tableClass, int id);
THuffmanTable MakeStandardTable(int tableClass, int id);

// Decoding lookup of one table: the symbol of every code of up to 9 bits in one look, longer codes through the
// largest code of each length (T.81 Figure F.16). Gives the same symbol as a search of the table's entries.
struct THuffmanDecoder {
    static constexpr int kLookBits = 9;
    uint16_t look[1 << kLookBits] = {};  // (length << 8) | symbol; 0 when no code of up to 9 bits starts so
    int32_t maxCode[18] = {};            // largest code of each length, -1 when none; [17] is a sentinel
    int32_t valueOffset[17] = {};        // entry index of a code of each length = code + valueOffset
    uint8_t symbol[256] = {};
    int count = 0;

    void Build(const THuffmanTable& table);

    // Decoding of a code together with the value bits that follow it, by the next kFastBits bits:
    //  - a code whose bits and value bits together take at most kFastBits: value << 16 | symbol << 8 | the
    //    number of bits taken;
    //  - a code of at most kFastBits whose value bits reach further: size << 16 | symbol << 8 | kValueFollows |
    //    the code's length;
    //  - otherwise (a longer code, or no code): kNoFastCode.
    // The value bits and their size are those of T.81 Figure F.12 (EXTEND): the category for DC, the low four
    // bits of the symbol for AC. Symbols that no baseline block may hold (DC categories above 11, AC sizes above
    // 10) get no entry. The low byte of the first kind is at most kFastBits, that of the others above 64: a
    // comparison with the number of bits at hand tells whether the entry is complete and its bits are there.
    static constexpr int kFastBits = 10;
    static constexpr int32_t kValueFollows = 0x40;
    static constexpr int32_t kNoFastCode = 0xFF;
    int32_t fast[1 << kFastBits] = {};
    void BuildFast(const THuffmanTable& table, int tableClass);

    // The same for AC codes that are copied rather than decoded: in place of the value, the mask of its bits
    // ((1 << size) - 1), for a code of at most kFastBits whether its value bits reach further or not:
    // mask << 16 | symbol << 8 | bits taken, or mask << 16 | symbol << 8 | kValueFollows | the code's length
    // (the size being the low four bits of the symbol); otherwise kNoFastCode.
    int32_t copy[1 << kFastBits] = {};
    void BuildCopy(const THuffmanTable& table);
};

// Encoding lookup of one table: code and length by symbol; length 0 when the symbol has no code.
struct THuffmanEncoder {
    uint16_t code[256] = {};
    uint8_t length[256] = {};

    void Build(const THuffmanTable& table);
};

}  // namespace rotaq
