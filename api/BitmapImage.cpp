// The public bitmaps' accessors over their shared state.
#include "Ostrel/BitmapImage.h"

#include <utility>

#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/SdkException.h"
#include "api/BitmapImagePimpl.h"

namespace Nv::Ostrel {
namespace Text = Nv::OstrelC::ErrorText;

BitmapBase::BitmapBase(std::shared_ptr<BitmapImagePimpl> pimpl) : m_Pimpl(std::move(pimpl)) {}

const BitmapImagePimpl& BitmapBase::State() const {
    // Every accessor reads through here, so a bitmap without shared state throws NotInitialized
    // instead of dereferencing a null pointer.
    if (!m_Pimpl) throw SdkException(ErrorCode::NotInitialized, Text::kBitmapNotRealImage, "", -1);
    return *m_Pimpl;
}

// The record keeps the size as 64 bits and it is narrowed to size_t here.
std::size_t BitmapBase::ByteSize() const { return std::size_t(State().rep.byteSize); }

// A record's stride of 0 means packed rows.
std::size_t BitmapBase::Stride() const {
    const Nv::OstrelC::BitmapImageRep& rep = State().rep;
    // With stride 0 the packed width is worked out instead: 100 pixels of RGB8 (3 samples of 8
    // bits) give 100 x 3 x 8 / 8 = 300 bytes.
    return rep.stride != 0 ? rep.stride : std::size_t(PackedRowBytes(rep));
}

int BitmapBase::BitsPerSample() const { return State().rep.bitsPerSample; }

int BitmapBase::SamplesPerPixel() const { return State().rep.samplesPerPixel; }

// The returned holder keeps the block alive after the bitmap is gone. It is empty for a block of 0
// bytes, which AdoptBlock never holds.
std::shared_ptr<unsigned char> BitmapBase::Data() const { return State().pixels; }

BitmapImage::BitmapImage(std::shared_ptr<BitmapImagePimpl> pimpl) : BitmapBase(std::move(pimpl)) {}

// Only the kinds with a file form have a number here; Bayer and float
// images are made through their own numbers but report none.
BitmapFormat BitmapImage::Format() const {
    const int32_t number = PublicFormatNumber(State().rep.format);
    // Bayer16 maps to 7 and Float32 to 8, and an unknown core code maps to 0, so all of these read
    // as Invalid.
    return number >= 1 && number <= 6 ? static_cast<BitmapFormat>(number) : BitmapFormat::Invalid;
}

int BitmapImage::Width() const { return int(State().rep.width); }

int BitmapImage::Height() const { return int(State().rep.height); }

Rect BitmapImage::SourceCrop() const {
    const auto& crop = State().rep.sourceCrop;
    return Rect(crop.x, crop.y, crop.width, crop.height);
}

ColorSpace BitmapImage::GetColorSpace() const {
    // Only code 2 reads as Adobe RGB. Any other code, including the 0 that most new bitmaps are
    // tagged with, reads as sRGB.
    return State().rep.colorSpace == 2 ? ColorSpace::AdobeRGB1998 : ColorSpace::sRGB;
}

SensorBayerOutput::SensorBayerOutput(std::shared_ptr<BitmapImagePimpl> pimpl) : BitmapBase(std::move(pimpl)) {}

SensorBayerFormat SensorBayerOutput::Format() const {
    // Called only for its check, so a stateless output throws like the other accessors. The format
    // reported is Bayer16 whatever the record says.
    State();
    return SensorBayerFormat::Bayer16;
}

int SensorBayerOutput::FullWidth() const { return int(State().rep.width); }

int SensorBayerOutput::FullHeight() const { return int(State().rep.height); }

// The active area is kept beside the record and is filled in by a decode.
Rect SensorBayerOutput::ActiveArea() const { return State().activeArea; }

} // namespace Nv::Ostrel
