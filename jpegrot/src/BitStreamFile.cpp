/*
 * Implements the growable byte buffer and the two bit streams declared beside it. TMemoryStream
 * grows by at least half its capacity plus 4096 bytes, and from 1 MiB on takes anonymous mappings;
 * TStreamRelease records which kind of memory it must free. TInBitStreamFile buffers entropy-coded
 * bits ahead of its byte position, and twoByteUnits_ lets it rewind that position to the first
 * unread data byte whenever a byte read, mark or restore follows. TOutBitStreamFile collects
 * right-aligned bits, stores them with 0xFF 0x00 stuffing, and pads with 1-bits before any raw
 * write.
 */
#include "BitStreamFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace rotaq {

namespace {
const char* const kBitStreamError = "ビットストリームが正しく読みとれませんでした。";
}

// ---------------------------------------------------------------------------------------------------------------
// TMemoryStream

void TMemoryStream::Assign(std::span<const uint8_t> bytes)
{
    // Clear sets size_ to 0 first, so a Grow inside Reserve copies none of the old contents.
    Clear();
    Reserve(bytes.size());
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
    size_ = bytes.size();
}

void TMemoryStream::Reserve(size_t capacity)
{
    if (capacity > capacity_) Grow(capacity);
}

void TMemoryStream::Write(const void* bytes, size_t count)
{
    if (count == 0) return;
    std::memcpy(WritePointer(count), bytes, count);
    Advance(count);
}

void TStreamRelease::operator()(uint8_t* data) const
{
    if (mappedBytes != 0)
        ::munmap(data, mappedBytes);
    else
        delete[] data;
}

void TMemoryStream::Grow(size_t needed)
{
    constexpr size_t kMapFrom = size_t{1} << 20;
    // Example: capacity 0 and 10 bytes needed gives 4096; from 4096 with 5000 needed it gives 4096
    // + 2048 + 4096 = 10240.
    const size_t capacity = std::max(needed, capacity_ + capacity_ / 2 + 4096);
    std::unique_ptr<uint8_t[], TStreamRelease> data;
    // A nonzero mappedBytes makes TStreamRelease unmap this exact length instead of calling
    // delete[].
    if (capacity >= kMapFrom) {
        void* memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        ::madvise(memory, capacity, MADV_HUGEPAGE);
        data = std::unique_ptr<uint8_t[], TStreamRelease>(static_cast<uint8_t*>(memory), TStreamRelease{capacity});
    } else {
        data = std::unique_ptr<uint8_t[], TStreamRelease>(new uint8_t[capacity], TStreamRelease{});
    }
    // Only the size_ valid bytes move; the rest of the new buffer stays uninitialised.
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

// ---------------------------------------------------------------------------------------------------------------
// TInBitStreamFile

TInBitStreamFile::TInBitStreamFile(const TMemoryStream& stream, TMessageProc onMessage)
    : data_(stream.Memory()), size_(stream.Size()), onMessage_(std::move(onMessage))
{
}

size_t TInBitStreamFile::Position()
{
    // Whole data bytes still in the buffer were never fetched; the partly read one was.
    const int unread = bitCount_ / 8;
    // Example: 20 buffered bits leave 2 whole unread bytes, mask 0b11; if the newest of them came
    // from 0xFF 0x00, one more raw byte is subtracted.
    const uint64_t unreadMask = (uint64_t{1} << unread) - 1;
    return pos_ - unread - std::popcount(twoByteUnits_ & unreadMask);
}

void TInBitStreamFile::LeaveBitMode()
{
    // With no bits buffered, Position equals pos_ already; a partly read byte's remaining bits are
    // dropped as read.
    if (bitCount_ > 0) pos_ = Position();
    bitBuffer_ = 0;
    bitCount_ = 0;
    twoByteUnits_ = 0;
    // Cleared so the next EnsureBits fills again from the new position.
    fillStopped_ = false;
}

void TInBitStreamFile::ReadBytes(void* buffer, size_t count)
{
    std::span<const uint8_t> bytes = ReadSpan(count);
    if (count > 0) std::memcpy(buffer, bytes.data(), count);
}

std::span<const uint8_t> TInBitStreamFile::ReadSpan(size_t count)
{
    LeaveBitMode();
    Need(count);
    std::span<const uint8_t> bytes(data_ + pos_, count);
    pos_ += count;
    return bytes;
}

uint8_t TInBitStreamFile::ReadByte()
{
    LeaveBitMode();
    Need(1);
    return data_[pos_++];
}

uint16_t TInBitStreamFile::ReadWord()
{
    // The high byte is read in its own statement, so the big-endian order does not depend on
    // operand evaluation order.
    uint16_t high = ReadByte();
    return static_cast<uint16_t>(high << 8 | ReadByte());
}

uint32_t TInBitStreamFile::ReadDWord()
{
    uint32_t high = ReadWord();
    return high << 16 | ReadWord();
}

void TInBitStreamFile::MarkPosition()
{
    // The mark is a byte position; RestorePosition drops any buffered bits before jumping back to
    // it.
    mark_ = Position();
}

void TInBitStreamFile::RestorePosition()
{
    LeaveBitMode();
    pos_ = mark_;
}

size_t TInBitStreamFile::BytesSinceMark()
{
    return Position() - mark_;
}

void TInBitStreamFile::Fill()
{
    // Fast path: eight bytes without a 0xFF among them are all data.
    if (bitCount_ <= 56 && size_ - pos_ >= 8) {
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = word << 8 | data_[pos_ + i];
        // A byte of ~word is zero exactly when that byte of word is 0xFF, and this zero-byte test
        // is exact.
        const bool hasFF = ((~word - 0x0101010101010101u) & word & 0x8080808080808080u) != 0;
        if (!hasFF) {
            // Example: 20 bits buffered gives 5 bytes; word >> 24 keeps them and << 4 puts them
            // just after the 20 bits, making 60.
            const int bytes = (64 - bitCount_) / 8;
            bitBuffer_ |= (word >> (64 - 8 * bytes)) << (64 - bitCount_ - 8 * bytes);
            bitCount_ += 8 * bytes;
            twoByteUnits_ <<= bytes;
            pos_ += bytes;
            return;
        }
    }
    // Slow path: byte by byte until the buffer holds more than 56 bits, a marker or the end.
    while (bitCount_ <= 56) {
        if (pos_ >= size_) {
            fillStopped_ = true;
            return;
        }
        const uint8_t byte = data_[pos_];
        if (byte == 0xFF) {
            // Only stuffed 0xFF 0x00 is taken ahead; a marker (or a 0xFF at the very end) waits for FetchDataByte.
            if (pos_ + 1 >= size_ || data_[pos_ + 1] != 0) {
                fillStopped_ = true;
                return;
            }
            pos_ += 2;
            twoByteUnits_ = twoByteUnits_ << 1 | 1;
        } else {
            ++pos_;
            twoByteUnits_ <<= 1;
        }
        // bitCount_ is at most 56 here, so the shift is never negative.
        bitBuffer_ |= uint64_t{byte} << (56 - bitCount_);
        bitCount_ += 8;
    }
}

void TInBitStreamFile::FetchDataByte()
{
    // At the end of the stream this throws TStreamEndError rather than supplying zero bits.
    Need(1);
    const uint8_t byte = data_[pos_++];
    uint64_t twoBytes = 0;
    if (byte == 0xFF) {
        Need(1);
        const uint8_t next = data_[pos_++];
        twoBytes = 1;
        // Not stuffing: report it, drop the byte after 0xFF and go on with 0xFF as data.
        if (next != 0x00 && onMessage_) onMessage_(kBitStreamError, svError);
    }
    twoByteUnits_ = twoByteUnits_ << 1 | twoBytes;
    bitBuffer_ |= uint64_t{byte} << (56 - bitCount_);
    bitCount_ += 8;
    // Past the marker, EnsureBits may call Fill again.
    fillStopped_ = false;
}

int TInBitStreamFile::ReadBit()
{
    if (bitCount_ == 0) {
        EnsureBits();
        // A marker or the end is next, so one byte is fetched on demand, reporting or throwing as
        // needed.
        if (bitCount_ == 0) FetchDataByte();
    }
    return static_cast<int>(TakeBits(1));
}

unsigned TInBitStreamFile::ReadBits(int count)
{
    if (count <= 0) return 0;
    if (bitCount_ < count) {
        EnsureBits();
        while (bitCount_ < count) FetchDataByte();
    }
    return TakeBits(count);
}

// ---------------------------------------------------------------------------------------------------------------
// TOutBitStreamFile

TOutBitStreamFile::TOutBitStreamFile(TMemoryStream& stream, TMessageProc onMessage)
    : stream_(stream), onMessage_(std::move(onMessage))
{
}

void TOutBitStreamFile::StoreWholeBytes()
{
    // At most 7 whole bytes are pending, each followed by a stuffed 0x00 at worst.
    uint8_t* out = stream_.WritePointer(16);
    uint8_t* p = out;
    while (bitCount_ >= 8) {
        bitCount_ -= 8;
        const uint8_t byte = static_cast<uint8_t>(bitBuffer_ >> bitCount_);
        *p++ = byte;
        if (byte == 0xFF) *p++ = 0x00;
    }
    stream_.Advance(static_cast<size_t>(p - out));
}

void TOutBitStreamFile::FlushBits()
{
    StoreWholeBytes();
    if (bitCount_ == 0) return;
    // Complete the partly filled byte with 1-bits.
    const int free = 8 - bitCount_;
    // Example: 3 pending bits give free 5, so 0b11111 fills the byte that the second
    // StoreWholeBytes stores.
    WriteBits((1u << free) - 1, free);
    StoreWholeBytes();
}

void TOutBitStreamFile::WriteBytes(const void* buffer, size_t count)
{
    // Raw bytes follow the padded byte and are written without stuffing.
    FlushBits();
    stream_.Write(buffer, count);
}

void TOutBitStreamFile::WriteByte(uint8_t value)
{
    WriteBytes(&value, 1);
}

void TOutBitStreamFile::WriteWord(uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    WriteBytes(bytes, 2);
}

void TOutBitStreamFile::WriteDWord(uint32_t value)
{
    WriteWord(static_cast<uint16_t>(value >> 16));
    WriteWord(static_cast<uint16_t>(value));
}

size_t TOutBitStreamFile::Position()
{
    // Whole pending bytes are stored first; bits of a partly filled byte are not counted.
    StoreWholeBytes();
    return stream_.Position();
}

uint8_t* TOutBitStreamFile::Memory()
{
    // The pointer is good only until a write grows the stream, because Grow moves the bytes to a
    // new buffer.
    return stream_.Memory();
}

}  // namespace rotaq
