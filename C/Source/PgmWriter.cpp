// The plain PGM writer.
#include "C/Source/PgmWriter.h"

#include <cstdio>
#include <string>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/ImageExportCommon.h"
#include "C/Source/SdkError.h"
#include "C/Source/WriterBitmapCheck.h"

namespace Nv::OstrelC {

namespace {

// Grey value of one pixel: its sample, or the weighted sum of its colours,
// summed in this order in double precision and truncated.
template <class T>
unsigned Grey(const T* pixel, const SampleOrder& order)
{
    if (order.samples == 1)
        return pixel[0];
    const double sum = (pixel[order.red] * 0.2126 + pixel[order.green] * 0.7152) + pixel[order.blue] * 0.0722;
    return static_cast<std::uint16_t>(sum);
}

// The number and a blank, straight into the stream's buffer.
void PutValue(unsigned value, std::FILE* file)
{
    char digits[8];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        putc_unlocked(digits[--n], file);
    putc_unlocked(' ', file);
}

template <class T>
bool WritePixels(const BitmapImageRep& image, const SampleOrder& order, std::FILE* file)
{
    const T* samples = reinterpret_cast<const T*>(image.data);
    const std::size_t rowSamples = std::size_t{image.width} * order.samples;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const T* row = samples + y * rowSamples;
        for (std::uint32_t x = 0; x < image.width; ++x)
            PutValue(Grey(row + std::size_t{x} * order.samples, order), file);
        if (std::ferror(file))
            return false;
    }
    return true;
}

} // namespace

ErrorCode CPgmWriter::Export(const char* path, BitmapImageRep* image, void* sourceImage)
{
    if (!path || !image)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCPgmWriter, ErrorText::kArgNull);
    if (const ErrorCode refused = CheckWriterBitmap(*image, ErrorUnit::kCPgmWriter, ErrorText::kPgmUnknownFormat))
        return refused;
    SampleOrder order;
    GetSampleOrder(image->format, order);
    const bool sixteen = image->bitsPerSample == 16;

    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCPgmWriter, ErrorText::kCannotOpenForWriting);
    if (!sourceImage)
        std::printf("Could not cast capture image\n");

    flockfile(file);
    bool written = std::fprintf(file, "P2\r\n#Norvale Ostrel generated image\r\n%u %u\r\n%u\r\n", image->width,
                                image->height, sixteen ? 65535u : 255u) > 0;
    if (written)
        written = sixteen ? WritePixels<std::uint16_t>(*image, order, file)
                          : WritePixels<std::uint8_t>(*image, order, file);
    funlockfile(file);
    // The close writes what the stream still holds: it can fail as well.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCPgmWriter, ErrorText::kWriteFileFailed);
    return ErrorCode::Success;
}

ErrorCode CPgmWriter::Export(const wchar_t* path, BitmapImageRep* image, void* sourceImage)
{
    if (!path)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCPgmWriter, ErrorText::kArgNull);
    // The narrowed path lives until the narrow form has returned.
    const std::string narrow = wchar_to_char(path);
    return Export(narrow.c_str(), image, sourceImage);
}

} // namespace Nv::OstrelC
