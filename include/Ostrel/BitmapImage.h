#pragma once
// The client's images in memory.
//
// - BitmapImage: an image the library hands out (a conversion's output, its
//   warning mask, the stored preview) or that the client makes itself
//   (MutableBitmapImage).
// - SensorBayerOutput: decoded 16-bit Bayer data, which the client may
//   correct in place (Transform, GainAndOffset, OverwriteData) before a
//   colour run takes it.
//
// Copies share one state and one pixel block: a change through one copy
// shows in all. The block came from the allocator the caller passed and goes
// back to it, with its size, when the last copy of the bitmap and the last
// pointer returned by Data are gone.
//
// Rows are stored top to bottom, Stride bytes apart (rows may be padded),
// the samples of a pixel interleaved, 16-bit samples in the machine's byte
// order.
//
// Every member of a bitmap without state (default-constructed) throws
// SdkException code 19 (NotInitialized) "Bitmap image is not a real image
// object".
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Ostrel/ConvertConfigEnums.h"
#include "Ostrel/Export.h"
#include "Ostrel/Rect.h"

namespace Nv::OstrelC {
struct BitmapImageRep;
}

namespace Nv::Ostrel {

struct BitmapImagePimpl;

class OSTREL_EXPORT BitmapBase {
public:
    std::size_t ByteSize() const; // bytes of the pixel block
    std::size_t Stride() const;   // bytes from the start of one row to the next
    int BitsPerSample() const;    // 8, 16 or 32
    int SamplesPerPixel() const;  // 1, 3 or 4
    // The pixel block, shared: it stays valid while the pointer is held.
    std::shared_ptr<unsigned char> Data() const;

protected:
    BitmapBase() = default;
    explicit BitmapBase(std::shared_ptr<BitmapImagePimpl> pimpl);
    const BitmapImagePimpl& State() const;

private:
    friend struct BitmapAccess;
    std::shared_ptr<BitmapImagePimpl> m_Pimpl;
};

class OSTREL_EXPORT BitmapImage : public BitmapBase {
public:
    BitmapImage() = default;
    explicit BitmapImage(std::shared_ptr<BitmapImagePimpl> pimpl);

    // RGB8, RGB16, RGBA8, Gray8, Gray16 or RGBA16; Invalid for every other
    // kind (Bayer and float images among them, and the blue-green-red 8-bit
    // kind), which have no file form.
    BitmapFormat Format() const;
    int Width() const;
    int Height() const;
    // The region of the raw image the bitmap shows (all 0 when not known).
    Rect SourceCrop() const;
    ColorSpace GetColorSpace() const; // AdobeRGB1998, else sRGB
};

// The one kind of Bayer data a decode delivers: one 16-bit sample per
// photosite.
enum class SensorBayerFormat : int32_t {
    Bayer16 = 1,
};

class OSTREL_EXPORT SensorBayerOutput : public BitmapBase {
public:
    SensorBayerOutput() = default;
    explicit SensorBayerOutput(std::shared_ptr<BitmapImagePimpl> pimpl);

    SensorBayerFormat Format() const;
    int FullWidth() const;  // width of the Bayer frame
    int FullHeight() const; // height of the Bayer frame
    Rect ActiveArea() const; // the exposed area within the frame

    // In-place corrections, run on the library's worker pool; the result is
    // the same for any worker count. Every result is clamped to 0..65535 and
    // cut toward zero. A refused request (code 31, see the texts below)
    // leaves the data unchanged.
    //
    // Every sample times a t^2 + b t + c, with t its column (axis 0) or row
    // (axis 1); any other axis is refused.
    void Transform(float a, float b, float c, int axis);
    // Every sample times (ax x^2 + bx x + cx) (ay y^2 + by y + cy).
    void Transform(float ax, float bx, float cx, float ay, float by, float cy);
    // Every sample s becomes s * gain + offset of the same position; gain and
    // offset are Float32 bitmaps of the same size. Null arguments: code 35.
    void GainAndOffset(BitmapImage* gain, BitmapImage* offset);
    // The samples are replaced by the reference's, a Bayer16 bitmap of the
    // same size (its own stride may differ). A null reference: code 35.
    void OverwriteData(BitmapImage* reference);
};

namespace detail {
// Creates the state of a client-made bitmap: sizes and stride of the format
// with rows padded to a multiple of rowAlignment, and a pixel block of that
// size from the allocator. Throws code 31 "Image format not supported" for a
// format without an image kind and code 13 "Failed to allocate memory" when
// the block cannot be had.
OSTREL_EXPORT std::shared_ptr<BitmapImagePimpl> CreateBitmapState(int width, int height, BitmapFormat format,
                                                                  int rowAlignment,
                                                                  std::allocator<unsigned char> allocator);
} // namespace detail

// A bitmap the client creates and writes into. T is the sample type the
// client addresses with operator() (unsigned char, unsigned short or float);
// the bitmap itself is the same whatever T is.
//
// Formats: RGB8, RGB16, RGBA8, Gray8, Gray16, RGBA16, Bayer16 and Float32;
// rows are padded to a multiple of rowAlignment bytes (0 or 1: packed). The
// pixel block is not cleared.
template <typename T> class MutableBitmapImage : public BitmapImage {
public:
    MutableBitmapImage(int width, int height, BitmapFormat format, int rowAlignment,
                       std::allocator<unsigned char> allocator = {})
        : BitmapImage(detail::CreateBitmapState(width, height, format, rowAlignment, allocator))
    {
        m_Pixels = Data().get();
        m_Stride = Stride();
    }

    // The sample at byte offset y * Stride() + x * sizeof(T): x counts
    // samples, not pixels. Unchecked: the caller keeps x and y inside the
    // bitmap.
    T& operator()(int x, int y)
    {
        return *reinterpret_cast<T*>(m_Pixels + std::ptrdiff_t(y) * std::ptrdiff_t(m_Stride) +
                                     std::ptrdiff_t(x) * std::ptrdiff_t(sizeof(T)));
    }
    const T& operator()(int x, int y) const { return const_cast<MutableBitmapImage&>(*this)(x, y); }

private:
    unsigned char* m_Pixels = nullptr;
    std::size_t m_Stride = 0;
};

// Describes the bitmap in the flat image record that the file writers take:
// sizes, format, sample layout, byte size and the pixel pointer (the bitmap
// keeps the pixels; the record owns nothing). The stride is 0 for packed
// rows and the bitmap's own stride for padded ones. For a bitmap without a
// file form (Format() Invalid) prints "Error in image format: <n>" and
// returns false with the record untouched. Throws code 19 for a bitmap
// without state.
OSTREL_EXPORT bool BitmapImage_2_BitmapImageRep(BitmapImage& bitmap, Nv::OstrelC::BitmapImageRep& record);

} // namespace Nv::Ostrel
