// Byte streams and bit streams of rotaq_cui.
//
// A JPEG file is read whole into a TMemoryStream; TInBitStreamFile reads bytes, big-endian words and the bits of
// the entropy-coded data from it, TOutBitStreamFile writes the new file into a second TMemoryStream. Both handle
// the byte stuffing of entropy-coded data (a data byte 0xFF is followed by a 0x00 that is not data). Neither
// class owns its stream.
//
// Reading never goes past the end of the input: a read that would throws TStreamEndError, which the passes of
// TJpegRotation turn into an error message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace rotaq {

// Where the engine and the front end report: text and severity (0 plain line, 1 warning, 2 error).
using TMessageProc = std::function<void(const std::string& text, int severity)>;

enum TSeverity : int { svPlain = 0, svWarning = 1, svError = 2 };

// Thrown by TInBitStreamFile when a read would go past the end of its stream.
class TStreamEndError : public std::runtime_error {
public:
    TStreamEndError() : std::runtime_error("read past the end of the stream") {}
};

// Large stream buffers are mapped from the system with huge pages (few page faults); small ones come from the heap.
struct TStreamRelease {
    size_t mappedBytes = 0;
    void operator()(uint8_t* data) const;
};

// A growable in-memory byte buffer with a current position. Memory is left uninitialised on growth because the
// writers fill every byte they account for.
class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::span<const uint8_t> bytes) { Assign(bytes); }
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    void Assign(std::span<const uint8_t> bytes);
    void Clear() { size_ = 0; position_ = 0; }
    void Reserve(size_t capacity);

    size_t Size() const { return size_; }
    size_t Position() const { return position_; }
    size_t Capacity() const { return capacity_; }
    void SetPosition(size_t position) { position_ = position < size_ ? position : size_; }

    uint8_t* Memory() { return data_.get(); }
    const uint8_t* Memory() const { return data_.get(); }
    std::span<const uint8_t> Bytes() const { return {data_.get(), size_}; }

    // Writes at the current position, growing the stream when the write reaches past its end.
    void Write(const void* bytes, size_t count);
    // Room for at least count more bytes at the current position; returns where they go. Commit with Advance.
    uint8_t* WritePointer(size_t count)
    {
        if (position_ + count > capacity_) Grow(position_ + count);
        return data_.get() + position_;
    }
    void Advance(size_t count)
    {
        position_ += count;
        if (position_ > size_) size_ = position_;
    }

private:
    void Grow(size_t needed);

    std::unique_ptr<uint8_t[], TStreamRelease> data_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    size_t position_ = 0;
};

// Reads raw bytes, big-endian words and entropy-coded bits from a TMemoryStream.
//
// Bits are taken most significant first from data bytes; a data byte 0xFF must be followed by a stuffed 0x00.
// A 0xFF followed by anything else is reported (severity 2) when the first bit of that byte is taken, and
// reading goes on with 0xFF as the data byte, the byte after it dropped. Every byte-level read first throws
// away the unread rest of a partly read byte.
//
// For speed the reader keeps up to 64 bits of data ahead in a buffer, but only ever up to the next marker or the
// end of the stream; bits beyond them are fetched one data byte at a time, exactly when they are needed, so a
// marker is reported only when its bits are consumed and the stream position after bit reading is the same as
// if every byte had been fetched on demand: just after the last data byte of which a bit was taken.
class TInBitStreamFile {
public:
    TInBitStreamFile(const TMemoryStream& stream, TMessageProc onMessage);

    void ReadBytes(void* buffer, size_t count);
    uint8_t ReadByte();
    uint16_t ReadWord();
    uint32_t ReadDWord();
    // The next count raw bytes without copying them (like ReadBytes).
    std::span<const uint8_t> ReadSpan(size_t count);

    int ReadBit();
    // Unsigned value of count bits (0 to 16); count 0 gives 0 and consumes nothing.
    unsigned ReadBits(int count);

    void MarkPosition();
    void RestorePosition();
    size_t BytesSinceMark();

    // Stream position as a byte reader sees it (the unread rest of a partly read byte counts as read).
    size_t Position();
    size_t Size() const { return size_; }
    size_t BytesLeft() { return size_ - Position(); }

    // Fast access for the Huffman decoder: bits buffered ahead, most significant first.
    // EnsureBits tops the buffer up to at least 32 bits when the data before the next marker allows, enough for
    // one Huffman code and its extra bits.
    void EnsureBits()
    {
        if (bitCount_ < 32 && !fillStopped_) {
            // Common case inline: eight bytes without a 0xFF among them are all data.
            if (size_ - pos_ >= 8) {
                uint64_t word;
                std::memcpy(&word, data_ + pos_, 8);
                word = __builtin_bswap64(word);
                if (((~word - 0x0101010101010101u) & word & 0x8080808080808080u) == 0) {
                    const int bytes = (64 - bitCount_) / 8;
                    bitBuffer_ |= (word >> (64 - 8 * bytes)) << (64 - bitCount_ - 8 * bytes);
                    bitCount_ += 8 * bytes;
                    twoByteUnits_ <<= bytes;
                    pos_ += bytes;
                    return;
                }
            }
            Fill();
        }
    }
    int BufferedBits() const { return bitCount_; }
    // The next 16 buffered bits (zero beyond what is buffered).
    unsigned Peek16() const { return static_cast<unsigned>(bitBuffer_ >> 48); }
    void SkipBits(int count)
    {
        bitBuffer_ <<= count;
        bitCount_ -= count;
    }
    // A hot decoding loop may hold the buffered bits in locals: Lend copies them out, Return puts them back
    // (after the loop took some), and nothing else may read from the stream in between.
    void Lend(uint64_t& buffer, int& count) const
    {
        buffer = bitBuffer_;
        count = bitCount_;
    }
    void Return(uint64_t buffer, int count)
    {
        bitBuffer_ = buffer;
        bitCount_ = count;
    }
    unsigned TakeBits(int count)  // count 1..16, count <= BufferedBits()
    {
        unsigned value = static_cast<unsigned>(bitBuffer_ >> (64 - count));
        SkipBits(count);
        return value;
    }

private:
    void Fill();
    void FetchDataByte();  // one data byte on demand, reporting a marker; throws at the end of the stream
    void LeaveBitMode();   // drops buffered bits and moves the byte position back to the first unread data byte
    void Need(size_t count) const
    {
        if (count > size_ - pos_) throw TStreamEndError();
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;          // next raw byte not yet taken into the bit buffer
    size_t mark_ = 0;
    uint64_t bitBuffer_ = 0;  // buffered data bits, left-aligned
    int bitCount_ = 0;
    uint64_t twoByteUnits_ = 0;  // bit i: the (i+1)-th most recently buffered data byte took two raw bytes
    bool fillStopped_ = false;   // Fill reached a marker or the end; only FetchDataByte goes further
    TMessageProc onMessage_;
};

// Stores the four bytes of word (most significant first) at out, each 0xFF followed by a stuffed 0x00, and
// moves out past them. Up to eight bytes are written.
[[gnu::always_inline]] inline void StoreStuffedWord(uint8_t*& out, uint32_t word)
{
    const bool hasFF = ((~word - 0x01010101u) & word & 0x80808080u) != 0;
    if (!hasFF) {
        word = __builtin_bswap32(word);
        std::memcpy(out, &word, 4);
        out += 4;
        return;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t byte = static_cast<uint8_t>(word >> shift);
        *out++ = byte;
        if (byte == 0xFF) *out++ = 0x00;
    }
}

// Writes raw bytes, big-endian words and entropy-coded bits into a TMemoryStream at its current position.
// Bits are stored most significant first; every stored data byte 0xFF is followed by a 0x00. Raw writes and
// FlushBits complete a partly filled byte with 1-bits first.
class TOutBitStreamFile {
public:
    TOutBitStreamFile(TMemoryStream& stream, TMessageProc onMessage);
    TOutBitStreamFile(const TOutBitStreamFile&) = delete;
    TOutBitStreamFile& operator=(const TOutBitStreamFile&) = delete;

    // Appends the low count bits of value (count 0 to 26), most significant first, with byte stuffing.
    void WriteBits(uint32_t value, int count)
    {
        bitBuffer_ = (bitBuffer_ << count) | (value & ((uint64_t{1} << count) - 1));
        bitCount_ += count;
        if (bitCount_ >= 32) StoreWord();
    }
    void FlushBits();

    // A hot encoding loop may hold the pending bits in locals: Lend copies them out, Return puts them back, and
    // StorePending(buffer, count) stores the oldest 32 of them when count reaches 32 (as WriteBits does).
    void Lend(uint64_t& buffer, int& count) const
    {
        buffer = bitBuffer_;
        count = bitCount_;
    }
    void Return(uint64_t buffer, int count)
    {
        bitBuffer_ = buffer;
        bitCount_ = count;
    }
    void StorePending(uint64_t buffer, int& count)
    {
        bitBuffer_ = buffer;
        bitCount_ = count;
        StoreWord();
        count = bitCount_;
    }
    // Such a loop may also store the bytes itself: Reserve makes room for at least count bytes at the place of
    // the next byte and tells how much room there is; Commit(end) takes the bytes written there up to end.
    // Nothing else may write in between.
    uint8_t* Reserve(size_t count, size_t& room)
    {
        uint8_t* at = stream_.WritePointer(count);
        room = stream_.Capacity() - stream_.Position();
        return at;
    }
    void Commit(const uint8_t* end) { stream_.Advance(static_cast<size_t>(end - stream_.WritePointer(0))); }

    void WriteBytes(const void* buffer, size_t count);
    void WriteByte(uint8_t value);
    void WriteWord(uint16_t value);
    void WriteDWord(uint32_t value);

    // Offset of the next byte to be written (pending bits are stored first).
    size_t Position();
    // Direct access to the bytes written so far, to patch them in place.
    uint8_t* Memory();

private:
    // Stores the oldest 32 pending bits as four bytes, each 0xFF followed by a stuffed 0x00.
    void StoreWord()
    {
        bitCount_ -= 32;
        uint8_t* const out = stream_.WritePointer(8);
        uint8_t* end = out;
        StoreStuffedWord(end, static_cast<uint32_t>(bitBuffer_ >> bitCount_));
        stream_.Advance(static_cast<size_t>(end - out));
    }
    void StoreWholeBytes();

    TMemoryStream& stream_;
    uint64_t bitBuffer_ = 0;  // pending bits, right-aligned
    int bitCount_ = 0;
    TMessageProc onMessage_;
};

}  // namespace rotaq
