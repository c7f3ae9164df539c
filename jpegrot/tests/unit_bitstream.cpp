// Bit reader and writer: byte stuffing, padding, markers inside entropy-coded data, the byte position after bit
// reading, and never reading past the end.
#include "BitStreamFile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace rotaq;

namespace {

struct TReaderFixture {
    explicit TReaderFixture(std::vector<uint8_t> bytes) : stream(bytes), reader(stream, Record()) {}
    TMessageProc Record()
    {
        return [this](const std::string& text, int severity) { messages.push_back({text, severity}); };
    }
    TMemoryStream stream;
    std::vector<std::pair<std::string, int>> messages;
    TInBitStreamFile reader;
};

std::vector<uint8_t> Written(const std::function<void(TOutBitStreamFile&)>& write)
{
    TMemoryStream stream;
    TOutBitStreamFile writer(stream, nullptr);
    write(writer);
    writer.FlushBits();
    std::span<const uint8_t> bytes = stream.Bytes();
    return {bytes.begin(), bytes.end()};
}

const std::string kBitStreamError = "ビットストリームが正しく読みとれませんでした。";

}  // namespace

TEST(BitReader, ZeroBitsReadNothing)
{
    TReaderFixture f({0xA5, 0x5A});
    EXPECT_EQ(f.reader.ReadBits(0), 0u);
    EXPECT_EQ(f.reader.ReadBits(8), 0xA5u);
    EXPECT_EQ(f.reader.ReadBits(0), 0u);
    EXPECT_EQ(f.reader.ReadByte(), 0x5A);
}

TEST(BitReader, ByteReadDropsTheRestOfAPartlyReadByte)
{
    TReaderFixture f({0xE0, 0x42, 0x43});
    EXPECT_EQ(f.reader.ReadBits(3), 0x7u);
    EXPECT_EQ(f.reader.ReadByte(), 0x42);
    EXPECT_EQ(f.reader.ReadBit(), 0);  // 0x43 = 0100 0011
    EXPECT_THROW(f.reader.ReadByte(), TStreamEndError);  // the rest of 0x43 is gone
}

TEST(BitReader, StuffedByteIsDataAndSixteenBitsMaySpanThreeBytes)
{
    TReaderFixture f({0xFF, 0x00, 0x12});
    EXPECT_EQ(f.reader.ReadBits(16), 0xFF12u);
    EXPECT_TRUE(f.messages.empty());

    TReaderFixture g({0xAB, 0xCD, 0xEF});
    EXPECT_EQ(g.reader.ReadBits(4), 0xAu);
    EXPECT_EQ(g.reader.ReadBits(16), 0xBCDEu);
    EXPECT_EQ(g.reader.ReadBits(4), 0xFu);
}

TEST(BitReader, MarkerIsReportedOnlyWhenItsBitsAreTaken)
{
    // The reader buffers ahead, but the marker 0xFF 0xD9 behind the data byte must not be reported yet.
    TReaderFixture f({0x12, 0xFF, 0xD9, 0x80});
    EXPECT_EQ(f.reader.ReadBits(8), 0x12u);
    EXPECT_TRUE(f.messages.empty());
    // Taking a bit of it reports once; 0xFF is the data, the byte after it is dropped.
    EXPECT_EQ(f.reader.ReadBits(4), 0xFu);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].first, kBitStreamError);
    EXPECT_EQ(f.messages[0].second, 2);
    EXPECT_EQ(f.reader.ReadBits(8), 0xF8u);  // rest of 0xFF, then the top of 0x80
    EXPECT_EQ(f.messages.size(), 1u);
}

TEST(BitReader, BytePositionAfterBitsIsAfterTheLastByteTouched)
{
    // 12 bits touch 0xAB and 0xCD: the next raw byte is the 0xFF of the stuffed pair.
    TReaderFixture f({0xAB, 0xCD, 0xFF, 0x00, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
    f.reader.ReadBits(12);
    EXPECT_EQ(f.reader.Position(), 2u);
    EXPECT_EQ(f.reader.ReadByte(), 0xFF);

    // 17 bits take one bit of the stuffed pair, which then counts as read whole.
    TReaderFixture g({0xAB, 0xCD, 0xFF, 0x00, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
    g.reader.ReadBits(16);
    EXPECT_EQ(g.reader.Position(), 2u);
    g.reader.ReadBit();
    EXPECT_EQ(g.reader.Position(), 4u);
    EXPECT_EQ(g.reader.ReadByte(), 0xEF);
}

TEST(BitReader, PositionAfterAConsumedMarkerCountsBothBytes)
{
    TReaderFixture f({0xFF, 0xD0, 0x55, 0x66, 0x77});
    EXPECT_EQ(f.reader.ReadBits(8), 0xFFu);
    EXPECT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.reader.ReadBits(8), 0x55u);
    EXPECT_EQ(f.reader.Position(), 3u);
    EXPECT_EQ(f.reader.ReadByte(), 0x66);
}

TEST(BitReader, ReadingPastTheEndThrowsInsteadOfReading)
{
    TReaderFixture f({0x12, 0x34});
    EXPECT_EQ(f.reader.ReadBits(16), 0x1234u);
    EXPECT_THROW(f.reader.ReadBit(), TStreamEndError);

    TReaderFixture g({0x01});
    EXPECT_THROW(g.reader.ReadWord(), TStreamEndError);

    // A 0xFF as the last byte needs the byte after it.
    TReaderFixture h({0x12, 0xFF});
    EXPECT_EQ(h.reader.ReadBits(8), 0x12u);
    EXPECT_THROW(h.reader.ReadBits(1), TStreamEndError);

    TReaderFixture k({0x00, 0x03, 0xAA});
    EXPECT_EQ(k.reader.ReadWord(), 3);
    EXPECT_THROW(k.reader.ReadSpan(2), TStreamEndError);
}

TEST(BitReader, MarkRestoreAndBytesSinceMark)
{
    TReaderFixture f({0x00, 0x04, 0xAA, 0xBB, 0xCC});
    f.reader.MarkPosition();
    EXPECT_EQ(f.reader.ReadWord(), 4);
    f.reader.ReadBytes(nullptr, 0);
    f.reader.ReadSpan(2);
    EXPECT_EQ(f.reader.BytesSinceMark(), 4u);
    f.reader.RestorePosition();
    EXPECT_EQ(f.reader.ReadDWord(), 0x0004AABBu);
}

TEST(BitWriter, StuffsEveryDataByteFF)
{
    EXPECT_EQ(Written([](TOutBitStreamFile& w) { w.WriteBits(0xFF, 8); }), (std::vector<uint8_t>{0xFF, 0x00}));
    EXPECT_EQ(Written([](TOutBitStreamFile& w) { w.WriteBits(0, 0); }), std::vector<uint8_t>{});
}

TEST(BitWriter, RawWritesPadThePendingByteWithOnes)
{
    EXPECT_EQ(Written([](TOutBitStreamFile& w) {
                  w.WriteBits(0b101, 3);
                  w.WriteByte(0xD0);
              }),
              (std::vector<uint8_t>{0xBF, 0xD0}));
    // A padded byte that comes out 0xFF is stuffed too.
    EXPECT_EQ(Written([](TOutBitStreamFile& w) {
                  w.WriteBits(0x7F, 8);
                  w.WriteBits(1, 1);
              }),
              (std::vector<uint8_t>{0x7F, 0xFF, 0x00}));
    // Flushing with nothing pending adds nothing.
    EXPECT_EQ(Written([](TOutBitStreamFile& w) {
                  w.WriteWord(0xFFD8);
                  w.FlushBits();
                  w.WriteDWord(0x01020304);
              }),
              (std::vector<uint8_t>{0xFF, 0xD8, 0x01, 0x02, 0x03, 0x04}));
}

TEST(BitWriter, PatchesWrittenBytesInPlace)
{
    TMemoryStream stream;
    TOutBitStreamFile writer(stream, nullptr);
    writer.WriteWord(0);
    writer.WriteBytes("abc", 3);
    EXPECT_EQ(writer.Position(), 5u);
    writer.Memory()[1] = 5;
    EXPECT_EQ(stream.Bytes()[1], 5);
}

TEST(BitStreams, RandomBitsSurviveTheRoundTrip)
{
    std::mt19937 random(7);
    std::vector<std::pair<uint32_t, int>> fields;
    TMemoryStream stream;
    {
        TOutBitStreamFile writer(stream, nullptr);
        for (int i = 0; i < 20000; ++i) {
            const int count = static_cast<int>(random() % 17);
            // Many all-ones fields, so that 0xFF bytes and their stuffing are frequent.
            const uint32_t value = (random() % 3 == 0) ? 0xFFFFu : random();
            fields.push_back({value & ((1u << count) - 1), count});
            writer.WriteBits(value, count);
        }
        writer.FlushBits();
    }
    std::vector<std::pair<std::string, int>> messages;
    TInBitStreamFile reader(stream, [&](const std::string& text, int severity) { messages.push_back({text, severity}); });
    for (const auto& [value, count] : fields) ASSERT_EQ(reader.ReadBits(count), value);
    EXPECT_TRUE(messages.empty());
}
