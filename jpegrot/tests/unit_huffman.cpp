// Huffman tables: canonical codes, completeness, completion of optimised tables, the fast decoder against a
// search of the entries, and the restart markers of the re-encoded scan.
#include "HuffmanTable.h"
#include "JpegRotation.h"
#include "unit_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace rotaq;

namespace {

// The symbol a search of the table's entries finds for the code at the top of 16 bits, and its length.
std::pair<int, int> SearchEntries(const THuffmanTable& table, unsigned bits)
{
    for (int i = 0; i < table.count; ++i) {
        const int length = table.length[i];
        if ((bits >> (16 - length)) == table.code[i]) return {table.symbol[i], length};
    }
    return {-1, 0};
}

std::pair<int, int> LookUp(const THuffmanDecoder& decoder, unsigned bits)
{
    const unsigned entry = decoder.look[bits >> (16 - THuffmanDecoder::kLookBits)];
    if (entry != 0) return {int(entry & 0xFF), int(entry >> 8)};
    for (int length = THuffmanDecoder::kLookBits + 1; length <= 16; ++length) {
        const int code = int(bits >> (16 - length));
        if (code <= decoder.maxCode[length]) return {decoder.symbol[code + decoder.valueOffset[length]], length};
    }
    return {-1, 0};
}

struct TRun {
    std::vector<std::pair<std::string, int>> messages;
    int notices = 0;
    std::vector<uint8_t> output;
    bool ok = false;
};

TRun Transform(const std::vector<uint8_t>& file, TRotationMode mode)
{
    TRun run;
    TJpegRotation engine;
    engine.OnMessage = [&](const std::string& text, int severity) { run.messages.push_back({text, severity}); };
    engine.OnTablesCompleted = [&] { ++run.notices; };
    TMemoryStream input(file), output;
    run.ok = engine.Analyze(input) && engine.Transform(input, output, mode);
    run.output.assign(output.Bytes().begin(), output.Bytes().end());
    return run;
}

size_t Find(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> pattern, size_t from = 0)
{
    auto it = std::search(bytes.begin() + from, bytes.end(), pattern.begin(), pattern.end());
    return it == bytes.end() ? std::string::npos : size_t(it - bytes.begin());
}

}  // namespace

TEST(HuffmanTable, StandardTablesHaveTheCodesOfAnnexK)
{
    const THuffmanTable dc = MakeStandardTable(hcDC, 0);
    EXPECT_EQ(dc.count, 12);
    EXPECT_EQ(dc.code[0], 0b00);
    EXPECT_EQ(dc.length[0], 2);
    EXPECT_EQ(dc.code[11], 0b111111110);

    THuffmanEncoder ac;
    ac.Build(MakeStandardTable(hcAC, 0));
    EXPECT_EQ(ac.code[0x00], 0b1010);  // EOB
    EXPECT_EQ(ac.length[0x00], 4);
    EXPECT_EQ(ac.code[0xF0], 0b11111111001);  // ZRL
    EXPECT_EQ(ac.length[0xF0], 11);
    EXPECT_EQ(ac.code[0xFA], 0b1111111111111110);
    EXPECT_EQ(ac.length[0xFA], 16);

    for (int tableClass = 0; tableClass < 2; ++tableClass)
        for (int id = 0; id < 2; ++id) EXPECT_TRUE(MakeStandardTable(tableClass, id).IsComplete(tableClass));
}

TEST(HuffmanTable, CompletenessMeansEverySymbolABlockMayNeed)
{
    uint8_t counts[16] = {};
    std::vector<uint8_t> symbols;
    // 12 DC codes, but category 11 twice and category 10 missing.
    counts[3] = 12;
    symbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 11};
    THuffmanTable table;
    ASSERT_TRUE(table.Define(counts, symbols));
    EXPECT_FALSE(table.IsComplete(hcDC));
    symbols[10] = 10;
    ASSERT_TRUE(table.Define(counts, symbols));
    EXPECT_TRUE(table.IsComplete(hcDC));
    // Twelve codes are an incomplete AC table.
    EXPECT_FALSE(table.IsComplete(hcAC));
}

TEST(HuffmanTable, CountsThatAreNoPrefixCodeAreRefused)
{
    uint8_t counts[16] = {3};  // three codes of one bit
    const std::vector<uint8_t> symbols{0, 1, 2};
    THuffmanTable table;
    EXPECT_FALSE(table.Define(counts, symbols));
    counts[0] = 2;
    EXPECT_FALSE(table.Define(counts, symbols));  // counts and symbols disagree
    EXPECT_TRUE(table.Define(counts, std::vector<uint8_t>{0, 1}));

    uint8_t many[16] = {};
    many[15] = 255;
    many[14] = 2;
    EXPECT_FALSE(table.Define(many, std::vector<uint8_t>(257, 0)));  // more than 256 symbols
}

TEST(HuffmanDecoder, FindsWhatASearchOfTheEntriesFinds)
{
    std::mt19937 random(3);
    for (int round = 0; round < 200; ++round) {
        // Random counts that fit a prefix code, some with codes of up to 16 bits, some leaving codes unused.
        uint8_t counts[16] = {};
        unsigned space = 1;
        int total = 0;
        for (int length = 0; length < 16; ++length) {
            space *= 2;
            const unsigned room = space == 0 ? 0 : space - (random() % 3 == 0 ? 0 : 1);
            const unsigned take = std::min<unsigned>(room, random() % 12);
            counts[length] = uint8_t(std::min<unsigned>(take, 256 - total));
            total += counts[length];
            space -= counts[length];
        }
        std::vector<uint8_t> symbols(total);
        for (uint8_t& symbol : symbols) symbol = uint8_t(random());
        THuffmanTable table;
        ASSERT_TRUE(table.Define(counts, symbols));
        THuffmanDecoder decoder;
        decoder.Build(table);
        for (unsigned bits = 0; bits < 65536; bits += 1 + random() % 7)
            ASSERT_EQ(LookUp(decoder, bits), SearchEntries(table, bits)) << round << " " << bits;
    }
}

TEST(Completion, StandardTablesPassWithoutNoticeAndTheFileComesBackByteForByte)
{
    unit::TGrayJpeg jpeg;
    jpeg.blocksWide = 3;
    jpeg.blocksHigh = 2;
    jpeg.dc = {5, -7, 100, 0, 2047 / 8, -3};
    const std::vector<uint8_t> file = jpeg.Build();
    const TRun run = Transform(file, rmNone);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.notices, 0);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(run.output, file);
}

TEST(Completion, OptimisedTablesAreReplacedByTheStandardOnesOfTheirClassAndId)
{
    unit::TGrayJpeg jpeg;
    jpeg.blocksWide = 2;
    jpeg.dc = {3, 1};  // DC differences 3 and -2: category 2, the only one besides 0 that the tables hold
    jpeg.optimisedTables = true;
    const TRun run = Transform(jpeg.Build(), rmMirrorLR);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.notices, 1);  // two incomplete tables, one notice

    // The DC segment now holds K.3 (length 2 + 17 + 12), the AC segment K.5 (2 + 17 + 162).
    const size_t dc = Find(run.output, {0xFF, 0xC4, 0x00, 31, 0x00});
    ASSERT_NE(dc, std::string::npos);
    EXPECT_TRUE(std::equal(std::begin(unit::kStandardDcCounts), std::end(unit::kStandardDcCounts),
                           run.output.begin() + dc + 5));
    const size_t ac = Find(run.output, {0xFF, 0xC4, 0x00, 181, 0x10});
    ASSERT_NE(ac, std::string::npos);
    EXPECT_TRUE(std::equal(std::begin(unit::kStandardAcSymbols), std::end(unit::kStandardAcSymbols),
                           run.output.begin() + ac + 5 + 16));

    // Mirrored blocks with the standard codes: DC 1 (category 1: 010 1), EOB 1010; DC 3-1=2 (category 2: 011 10),
    // EOB.
    unit::TBits bits;
    bits.Put(0b010, 3);
    bits.Put(0b1, 1);
    bits.Put(0b1010, 4);
    bits.Put(0b011, 3);
    bits.Put(0b10, 2);
    bits.Put(0b1010, 4);
    bits.Pad();
    std::vector<uint8_t> tail = bits.bytes;
    tail.insert(tail.end(), {0xFF, 0xD9});
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), run.output.end() - tail.size()));
}

TEST(Coding, AcCoefficientsAreCodedTheCanonicalWayWhateverTheInputDid)
{
    // Codes a decoder accepts but an encoder never writes: ZRLs with no coefficient after them, zero runs coded
    // as run/0 symbols (only an optimised table can have those, and it is replaced by the standard one), zeros
    // reaching position 63 without EOB. The output codes each block the one way: a ZRL only before a
    // coefficient, each coefficient with the whole run of zeros before it, EOB unless the last coefficient is
    // at 63.
    constexpr uint8_t EOB = 0x00, ZRL = 0xF0;
    unit::TGrayJpeg withStandardTable;
    withStandardTable.blocksWide = 5;
    withStandardTable.dc = {10, 20, 30, 40, 50};
    withStandardTable.ac = {
        {{ZRL, 0}, {ZRL, 0}, {EOB, 0}},                         // nothing but zeros
        {{0x33, 5}, {ZRL, 0}, {EOB, 0}},                        // 5 at position 4, then a useless ZRL
        {{ZRL, 0}, {ZRL, 0}, {ZRL, 0}, {EOB, 0}},               // nothing but zeros
        {{ZRL, 0}, {ZRL, 0}, {ZRL, 0}, {0xD1, 1}, {0x01, -1}},  // 1 at 62, -1 at 63: canonical already
        {{ZRL, 0}, {0x01, 1}, {EOB, 0}},                        // 1 at 17: canonical already
    };
    unit::TGrayJpeg withRunSymbols = withStandardTable;
    withRunSymbols.acSymbols = {EOB, ZRL, 0x20, 0xE0, 0x03, 0x33, 0xD1, 0x01};
    withRunSymbols.ac[1] = {{0x20, 0}, {0x03, 5}, {EOB, 0}};          // 3 zeros, then 5 at position 4
    withRunSymbols.ac[2] = {{ZRL, 0}, {ZRL, 0}, {ZRL, 0}, {0xE0, 0}};  // zeros up to 63, no EOB

    unit::TGrayJpeg canonical = withStandardTable;
    canonical.ac = {{{EOB, 0}}, {{0x33, 5}, {EOB, 0}}, {{EOB, 0}}, withStandardTable.ac[3], withStandardTable.ac[4]};
    // Mirrored: blocks in reverse order, the coefficients of odd columns negated: zigzag position 4 is row 1,
    // column 1; 17 is row 2, column 3; 62 is row 7, column 6; 63 is row 7, column 7.
    unit::TGrayJpeg mirrored = canonical;
    mirrored.dc = {50, 40, 30, 20, 10};
    mirrored.ac = {
        {{ZRL, 0}, {0x01, -1}, {EOB, 0}},
        {{ZRL, 0}, {ZRL, 0}, {ZRL, 0}, {0xD1, 1}, {0x01, 1}},
        {{EOB, 0}},
        {{0x33, -5}, {EOB, 0}},
        {{EOB, 0}},
    };
    for (const unit::TGrayJpeg& input : {withStandardTable, withRunSymbols}) {
        SCOPED_TRACE(input.acSymbols.empty() ? "standard table" : "run/0 symbols");
        const TRun none = Transform(input.Build(), rmNone);
        ASSERT_TRUE(none.ok);
        EXPECT_EQ(none.output, canonical.Build());
        EXPECT_EQ(Transform(input.Build(), rmMirrorLR).output, mirrored.Build());
    }
}

TEST(Coding, ScanEndingInsideACodeIsReportedAsTheBitsRunOut)
{
    // The scan's last byte holds the code of DC category 6 (1110) and only four of its six value bits: the
    // fifth is taken from the marker that follows (a bit-stream error), after which the file ends.
    unit::TGrayJpeg jpeg;
    jpeg.dc = {40};
    std::vector<uint8_t> file = jpeg.Build();
    const size_t scan = Find(file, {0xFF, 0xDA}) + 10;
    file.resize(scan);
    file.insert(file.end(), {0xE5, 0xFF, 0xD9});
    for (const TRotationMode mode : {rmNone, rmMirrorLR, rmRight90}) {
        const TRun run = Transform(file, mode);
        EXPECT_FALSE(run.ok) << mode;
        const std::vector<std::pair<std::string, int>> expected = {
            {"ビットストリームが正しく読みとれませんでした。", 2}, {"JPEGファイルが途中で終わっています。", 2}};
        EXPECT_EQ(run.messages, expected) << mode;
    }
}

TEST(Restart, MarkersCountOutputMcusAndNoneFollowsTheLast)
{
    unit::TGrayJpeg jpeg;
    jpeg.blocksWide = 2;
    jpeg.blocksHigh = 2;
    jpeg.dc = {10, 20, 30, 40};
    jpeg.restartInterval = 1;
    const std::vector<uint8_t> file = jpeg.Build();

    EXPECT_EQ(Transform(file, rmNone).output, file);

    const TRun run = Transform(file, rmRight90);
    ASSERT_TRUE(run.ok);
    const size_t scan = Find(run.output, {0xFF, 0xDA});
    size_t at = scan;
    for (const uint8_t marker : {0xD0, 0xD1, 0xD2}) {
        at = Find(run.output, {0xFF, marker}, at);
        ASSERT_NE(at, std::string::npos);
    }
    EXPECT_EQ(Find(run.output, {0xFF, 0xD3}, scan), std::string::npos);

    // Turned right: 30 10 / 40 20, each block coded alone after a restart (DC diff = its value).
    unit::TGrayJpeg expected = jpeg;
    expected.dc = {30, 10, 40, 20};
    EXPECT_EQ(run.output, expected.Build());
}

TEST(Restart, IntervalOfZeroNeverRestarts)
{
    unit::TGrayJpeg jpeg;
    jpeg.blocksWide = 3;
    jpeg.dc = {1, 2, 3};
    std::vector<uint8_t> file = jpeg.Build();
    // Insert DRI with interval 0 before SOS.
    const size_t sos = Find(file, {0xFF, 0xDA});
    file.insert(file.begin() + sos, {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00});
    const TRun run = Transform(file, rmNone);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.output, file);
}
