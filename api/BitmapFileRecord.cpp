// Public bitmaps as the flat image record of the file writers.
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/BitmapImage.h"
#include "Ostrel/SdkException.h"
#include "api/BitmapImagePimpl.h"

namespace Nv::Ostrel {
namespace Text = Nv::OstrelC::ErrorText;
using Nv::OstrelC::BitmapImageRep;

bool BitmapImage_2_BitmapImageRep(BitmapImage& bitmap, BitmapImageRep& record) {
    if (bitmap.Format() == BitmapFormat::Invalid) {
        std::printf("Error in image format: %d\n", PublicFormatNumber(BitmapAccess::Pimpl(bitmap)->rep.format));
        return false;
    }
    const BitmapImagePimpl& state = *BitmapAccess::Pimpl(bitmap);
    record.width = state.rep.width;
    record.height = state.rep.height;
    record.data = state.pixels.get();
    record.byteSize = state.rep.byteSize;
    record.format = state.rep.format;
    record.bitsPerSample = state.rep.bitsPerSample;
    record.samplesPerPixel = state.rep.samplesPerPixel;
    // 0 says "packed"; padded rows must say how far apart they are, or a
    // reader of the record shears the image.
    const uint64_t packed = PackedRowBytes(state.rep);
    record.stride = state.rep.stride == 0 || state.rep.stride == packed ? 0 : state.rep.stride;
    return true;
}

PackedFileRecord::PackedFileRecord(const BitmapImage& bitmap) {
    if (bitmap.Format() == BitmapFormat::Invalid)
        throw SdkException(ErrorCode::UnsupportedImageFormat, Text::kImageFormatNotSupported, "", -1);
    const BitmapImagePimpl& state = *BitmapAccess::Pimpl(bitmap);
    m_Record = state.rep;
    m_Pixels = state.pixels;
    const uint64_t packed = PackedRowBytes(state.rep);
    const uint64_t stride = state.rep.stride == 0 ? packed : state.rep.stride;
    m_Record.data = m_Pixels.get();
    m_Record.stride = 0;
    m_Record.byteSize = packed * state.rep.height;
    if (stride == packed || state.rep.height == 0 || packed == 0) return;

    // Padded rows: the writers read rows back to back, so they get a packed
    // copy.
    if (m_Record.byteSize > std::numeric_limits<std::size_t>::max())
        throw SdkException(ErrorCode::ProcessingFailed, Text::kAllocationFailed, "", -1);
    try {
        m_Copy.reset(new unsigned char[std::size_t(m_Record.byteSize)]);
    } catch (const std::bad_alloc&) {
        throw SdkException(ErrorCode::ProcessingFailed, Text::kAllocationFailed, "", -1);
    }
    for (uint32_t row = 0; row < state.rep.height; ++row)
        std::memcpy(m_Copy.get() + row * packed, m_Pixels.get() + row * stride, std::size_t(packed));
    m_Record.data = m_Copy.get();
    m_Pixels.reset();
}

} // namespace Nv::Ostrel
