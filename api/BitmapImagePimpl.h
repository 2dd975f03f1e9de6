#pragma once
// The shared state behind a public bitmap and its copies, and the library's
// own ways into it.
//
// - rep: the image's description (sizes, format, colour space, source crop,
//   stride). Its data field is not used: the pixels are reached through
//   `pixels` only, whose deleter gives the block back to the allocator it
//   came from with the size it was allocated with.
// - activeArea, digitalOffset, blackClamp: what a Bayer image from a decode
//   carries (the exposed area, and which calibration steps the decode did).
//
// WrapOutput adopts a block that the core wrote through an allocation
// callback; PackedFileRecord gives the file writers, which read rows packed,
// a record whose rows are packed.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "C/Source/BitmapImageRep.h"
#include "Ostrel/BitmapImage.h"

namespace Nv::Ostrel {

struct BitmapImagePimpl {
    Nv::OstrelC::BitmapImageRep rep{};
    std::shared_ptr<unsigned char> pixels;
    Rect activeArea;
    bool digitalOffset = false;
    bool blackClamp = false;
};

// A block of `bytes` bytes from allocator, held so that it goes back to the
// allocator with that size when the last holder lets go. A null block, or
// one of 0 bytes, is held without the allocator (nothing to give back).
std::shared_ptr<unsigned char> AdoptBlock(unsigned char* block, std::size_t bytes,
                                          std::allocator<unsigned char> allocator);

// The state of an output image: the record as the core filled it and its
// block, which the allocator gave with allocatedBytes bytes. From here on the
// block belongs to the state (also when this throws).
std::shared_ptr<BitmapImagePimpl> WrapOutput(const Nv::OstrelC::BitmapImageRep& rep, std::size_t allocatedBytes,
                                             std::allocator<unsigned char> allocator);

// Bytes of one packed row of the record's image (width x samples x bits / 8).
uint64_t PackedRowBytes(const Nv::OstrelC::BitmapImageRep& rep);

// The image kind of a core format code as the public numbers count it:
// 1 to 8 for core 1, 2, 4, 5, 6, 7, 10, 11; 0 for every other code.
int32_t PublicFormatNumber(uint32_t coreFormat);

struct BitmapAccess {
    static const std::shared_ptr<BitmapImagePimpl>& Pimpl(const BitmapBase& bitmap) { return bitmap.m_Pimpl; }
};

// A bitmap as the file writers take it: the record describes packed rows.
// A packed bitmap is described in place (the holder keeps its pixels alive);
// a padded one is copied row by row into a packed block that the holder
// owns. Throws code 19 for a bitmap without state, 31 "Image format not
// supported" for one without a file form, 13 when the copy cannot be had.
class PackedFileRecord {
public:
    explicit PackedFileRecord(const BitmapImage& bitmap);

    Nv::OstrelC::BitmapImageRep& Record() { return m_Record; }
    const Nv::OstrelC::BitmapImageRep& Record() const { return m_Record; }
    bool IsCopy() const { return m_Copy != nullptr; }

private:
    Nv::OstrelC::BitmapImageRep m_Record{};
    std::shared_ptr<unsigned char> m_Pixels; // keeps the bitmap's block alive
    std::unique_ptr<unsigned char[]> m_Copy;
};

} // namespace Nv::Ostrel
