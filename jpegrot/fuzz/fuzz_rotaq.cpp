// libFuzzer target over the in-memory engine of rotaq_cui: Analyze + Transform in every mode (one engine reused
// across them, as the program reuses it across files), the automatic mode's orientation reader, and the EXIF
// rewrite called directly on the first APP1 segment. Built with AddressSanitizer and UndefinedBehaviorSanitizer:
// a crash, a leak or a read outside the input stops the run.
#include "ExifRewrite.h"
#include "JpegRotation.h"

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

// A memory stream keeps spare capacity behind its bytes, where a read past the end would go unnoticed. This
// poisons that spare room for as long as the guard lives, so AddressSanitizer reports any read beyond Size().
class TSpareRoomGuard {
public:
    explicit TSpareRoomGuard(const rotaq::TMemoryStream& stream)
    {
        if (stream.Size() == 0) return;
        spare_ = stream.Memory() + stream.Size();
        spareSize_ = __sanitizer_get_allocated_size(stream.Memory()) - stream.Size();
        ASAN_POISON_MEMORY_REGION(spare_, spareSize_);
    }
    ~TSpareRoomGuard() { ASAN_UNPOISON_MEMORY_REGION(spare_, spareSize_); }
    TSpareRoomGuard(const TSpareRoomGuard&) = delete;
    TSpareRoomGuard& operator=(const TSpareRoomGuard&) = delete;

private:
    const uint8_t* spare_ = nullptr;
    size_t spareSize_ = 0;
};

void Ignore(const std::string&, int) {}

// A successful transform must give a file that the engine itself accepts again.
void CheckReadable(std::span<const uint8_t> result)
{
    rotaq::TJpegRotation reader;
    reader.OnMessage = Ignore;
    rotaq::TMemoryStream stream(result);
    TSpareRoomGuard guard(stream);
    if (!reader.Analyze(stream)) __builtin_trap();
}

void TransformEveryMode(std::span<const uint8_t> file)
{
    rotaq::TJpegRotation engine;
    engine.OnMessage = Ignore;
    rotaq::TMemoryStream input(file);
    TSpareRoomGuard guard(input);
    rotaq::TMemoryStream output;
    for (int m = rotaq::rmNone; m <= rotaq::rmMirrorTB; ++m) {
        auto mode = static_cast<rotaq::TRotationMode>(m);
        engine.TrimToMcu = (m % 2) == 1;
        engine.RotateThumbnail = m != rotaq::rmLeft90;
        if (m == rotaq::rmNone) rotaq::ReadOrientationMode(input, mode, engine.OnMessage);
        if (engine.Analyze(input) && engine.Transform(input, output, mode)) CheckReadable(output.Bytes());
    }
}

// The EXIF walk alone, on the bytes after the first APP1 marker (the span's size bounds the segment).
void RewriteFirstApp1(std::span<const uint8_t> file)
{
    for (size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] != 0xFF || file[i + 1] != 0xE1) continue;
        rotaq::TExifRewriteParams params;
        params.mode = static_cast<rotaq::TRotationMode>(file.size() % 6);
        params.width = 37;
        params.height = 21;
        params.outputWidth = 32;
        params.outputHeight = 16;
        params.trimToMcu = (file.size() & 8) != 0;
        params.rotateThumbnail = (file.size() & 16) != 0;
        rotaq::RewriteExif(file.subspan(i + 2), params);
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> file(data, size);
    TransformEveryMode(file);
    RewriteFirstApp1(file);
    return 0;
}
