/*
 * Turns the code counts and symbols of a DHT table into canonical Huffman codes, checks whether a
 * table codes every baseline symbol, supplies the Annex K standard tables, and derives the
 * decoding and encoding lookups. Define is the only place where codes are made. The decoder's
 * Build, BuildFast and BuildCopy and the encoder's Build read its length, symbol and code arrays,
 * so a table is defined before any lookup is built from it. The decoder resolves codes of up to 9
 * bits with one look and longer codes through a largest-code-per-length search. Its fast and copy
 * tables resolve a code and its value bits together within 10 bits.
 */
#include "HuffmanTable.h"

#include <algorithm>
#include <cstring>

namespace rotaq {

namespace {

// ITU-T T.81 Annex K.3: DC luminance.
const uint8_t kDcLuminanceCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// Annex K.4: DC chrominance.
const uint8_t kDcChrominanceCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// The DC symbols are the categories themselves, and both DC tables share them.
const uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Annex K.5: AC luminance.
const uint8_t kAcLuminanceCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLuminanceSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Annex K.6: AC chrominance.
const uint8_t kAcChrominanceCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChrominanceSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Symbols a baseline block may need: DC categories 0..11; AC EOB, ZRL and run/size with size 1..10.
bool IsBaselineSymbol(int tableClass, int symbol)
{
    // Symbols are bytes, so the DC range is 0..11.
    if (tableClass == hcDC) return symbol <= 11;
    const int size = symbol & 15;
    // For example 0x53 (run 5, size 3) is accepted, but 0x10 (run 1, size 0) is rejected: only EOB
    // and ZRL have size 0.
    return symbol == 0x00 || symbol == 0xF0 || (size >= 1 && size <= 10);
}

}  // namespace

bool THuffmanTable::Define(const uint8_t counts[16], std::span<const uint8_t> symbols)
{
    int total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i];
    // A total of 0 passes and gives an empty table.
    if (total > 256 || static_cast<size_t>(total) != symbols.size()) return false;

    // Canonical codes (T.81 Figure C.2): codes of one length are consecutive; the next length starts from the
    // doubled successor. A code that needs more bits than its length means the counts are not a prefix code.
    unsigned code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i) {
            // For example, three codes of length 1 would need the code 2, which does not fit in 1
            // bit.
            if (code >= (1u << length)) return false;
            this->length[index] = static_cast<uint8_t>(length);
            symbol[index] = symbols[index];
            this->code[index] = static_cast<uint16_t>(code);
            ++code;
            ++index;
        }
        // Example: one code of length 1 and two of length 2 give 0, then (0+1)*2 = 2 and 3, that
        // is "0", "10" and "11".
        code <<= 1;
    }
    count = total;
    return true;
}

bool THuffmanTable::IsComplete(int tableClass) const
{
    const int needed = tableClass == hcDC ? 12 : 162;
    if (count != needed) return false;
    // An exact count with a repeated symbol would leave some needed symbol without a code, so
    // duplicates fail.
    bool seen[256] = {};
    for (int i = 0; i < count; ++i) {
        if (!IsBaselineSymbol(tableClass, symbol[i]) || seen[symbol[i]]) return false;
        seen[symbol[i]] = true;
    }
    return true;
}

TStandardTable StandardTable(int tableClass, int id)
{
    // Id 0 selects the luminance tables; any other id selects chrominance.
    if (tableClass == hcDC) return {id == 0 ? kDcLuminanceCounts : kDcChrominanceCounts, kDcSymbols, 12};
    if (id == 0) return {kAcLuminanceCounts, kAcLuminanceSymbols, 162};
    return {kAcChrominanceCounts, kAcChrominanceSymbols, 162};
}

THuffmanTable MakeStandardTable(int tableClass, int id)
{
    const TStandardTable standard = StandardTable(tableClass, id);
    THuffmanTable table;
    table.Define(standard.counts, std::span<const uint8_t>(standard.symbols, standard.symbolCount));
    return table;
}

void THuffmanDecoder::Build(const THuffmanTable& table)
{
    // A look entry of 0 never stands for a real code, because its length is at least 1, so it
    // marks "no short code".
    std::memset(look, 0, sizeof look);
    count = table.count;
    for (int i = 0; i < table.count; ++i) {
        symbol[i] = table.symbol[i];
        const int length = table.length[i];
        if (length > kLookBits) continue;
        const int shift = kLookBits - length;
        // The code is left-aligned in 9 bits and every pattern it starts fills the entry: a 3-bit
        // code 101 fills the 64 entries 101000000 to 101111111.
        const int first = table.code[i] << shift;
        for (int fill = 0; fill < (1 << shift); ++fill)
            look[first | fill] = static_cast<uint16_t>(length << 8 | table.symbol[i]);
    }
    // Figure F.16: for each length the largest code and the offset from a code to its entry.
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        maxCode[length] = -1;
        valueOffset[length] = 0;
        // Define orders the entries by length and gives consecutive codes within a length, so
        // symbol[code + valueOffset] is the entry. For example, if the first length-3 code is 4 at
        // index 2, the offset is -2 and code 5 finds index 3.
        if (index < table.count && table.length[index] == length) {
            valueOffset[length] = index - table.code[index];
            while (index < table.count && table.length[index] == length) ++index;
            maxCode[length] = table.code[index - 1];
        }
    }
    // The sentinels make lengths 0 and 17 match no code.
    maxCode[0] = -1;
    maxCode[17] = -1;
}

void THuffmanDecoder::BuildFast(const THuffmanTable& table, int tableClass)
{
    std::fill(std::begin(fast), std::end(fast), kNoFastCode);
    for (int i = 0; i < table.count; ++i) {
        const int length = table.length[i];
        const int sym = table.symbol[i];
        const int size = tableClass == hcDC ? sym : (sym & 15);
        // Sizes that no baseline block holds get no entry, so they go to the general path.
        if ((tableClass == hcDC && size > 11) || (tableClass == hcAC && size > 10)) continue;
        if (length > kFastBits) continue;
        // The code fits but its value bits do not: the entry holds the size, and the caller reads
        // the value bits itself.
        if (length + size > kFastBits) {
            const int shift = kFastBits - length;
            const int32_t entry = size << 16 | sym << 8 | kValueFollows | length;
            for (int fill = 0; fill < (1 << shift); ++fill) fast[table.code[i] << shift | fill] = entry;
            continue;
        }
        const int shift = kFastBits - length - size;
        for (int bits = 0; bits < (1 << size); ++bits) {
            int value = 0;
            // EXTEND is precomputed; for size 2 the bits 00, 01, 10 and 11 give -3, -2, 2 and 3.
            if (size > 0) value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
            const int first = (table.code[i] << size | bits) << shift;
            // Shifting as unsigned keeps negative values in the top half; the low byte,
            // length+size, is at most 10.
            const int32_t entry = static_cast<int32_t>(static_cast<uint32_t>(value) << 16) | sym << 8 | (length + size);
            for (int fill = 0; fill < (1 << shift); ++fill) fast[first | fill] = entry;
        }
    }
}

void THuffmanDecoder::BuildCopy(const THuffmanTable& table)
{
    std::fill(std::begin(copy), std::end(copy), kNoFastCode);
    for (int i = 0; i < table.count; ++i) {
        const int length = table.length[i];
        const int sym = table.symbol[i];
        const int size = sym & 15;
        if (size > 10 || length > kFastBits) continue;
        // The mask is zero for EOB and ZRL (size 0), which is how the copy loop tells ZRL apart
        // from a coefficient.
        const int32_t mask = ((1 << size) - 1) << 16;
        const int shift = kFastBits - length;
        for (int fill = 0; fill < (1 << shift); ++fill) {
            // The low byte is the bits taken when code and value bits both fit, otherwise
            // kValueFollows with the code's length.
            const int taken = length + size <= kFastBits ? length + size : kValueFollows | length;
            copy[table.code[i] << shift | fill] = mask | sym << 8 | taken;
        }
    }
}

void THuffmanEncoder::Build(const THuffmanTable& table)
{
    // Length 0 marks symbols without a code; if a symbol appears twice, its last entry's code is
    // the one kept.
    std::memset(length, 0, sizeof length);
    for (int i = 0; i < table.count; ++i) {
        code[table.symbol[i]] = table.code[i];
        length[table.symbol[i]] = table.length[i];
    }
}

}  // namespace rotaq
