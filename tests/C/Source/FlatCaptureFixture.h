#pragma once
// Written captures for the flat-interface tests: a TIFF whose EXIF MakerNote
// holds an XRQ capture directory, with a 4 x 2 RGB24 image (the stored
// preview, bytes 0, 1, 2, ...), an optional XMP packet in tag 700 and the
// capture tags the XMP values read (orientation 256, GPS time scale 1286).
//
// The capture's frame is 6 x 4 plain samples with the active area at left 1,
// top 2, 4 wide and 2 high.
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/CaptureImage.h"
#include "support/TiffWriter.h"
#include "support/WholeFile.h"
#include "support/XrqWriter.h"

namespace flat_test {

using namespace ostrel_test;

struct CaptureSpec {
    uint32_t orientationCode = 0;    // capture tag 256: 0, 90, -90, 180 degrees for 0..3
    bool withTimeScale = true;       // capture tag 1286
    uint32_t timeScale = 1;
    std::function<void(TiffIfd&)> xmp;  // adds tag 700 to IFD0 (nothing when empty)
};

inline constexpr unsigned kFrameWidth = 6, kFrameHeight = 4;
inline constexpr unsigned kActiveLeft = 1, kActiveTop = 2, kActiveWidth = 4, kActiveHeight = 2;
inline constexpr unsigned kPreviewWidth = 4, kPreviewHeight = 2;

inline std::vector<uint8_t> CaptureDirectory(const CaptureSpec& spec)
{
    std::vector<uint16_t> samples(kFrameWidth * kFrameHeight);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(100 + 7 * i);
    XrqWriter w(false);
    w.Scalar(264, kFrameWidth).Scalar(265, kFrameHeight).Scalar(270, 0);
    w.Scalar(266, kActiveLeft).Scalar(267, kActiveTop).Scalar(268, kActiveWidth).Scalar(269, kActiveHeight);
    w.Scalar(256, spec.orientationCode);
    if (spec.withTimeScale)
        w.Scalar(1286, spec.timeScale);
    w.Block(271, 2, Samples16(samples, false));
    return w.Build().bytes;
}

inline std::vector<uint8_t> Capture(const CaptureSpec& spec = {}, TiffLayout* layout = nullptr)
{
    std::vector<uint8_t> rgb(kPreviewWidth * kPreviewHeight * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i);
    TiffIfd exif;
    exif.MakerNote(CaptureDirectory(spec));
    TiffIfd ifd;
    ifd.Image(0, kPreviewWidth, kPreviewHeight, 8, 3, 2).Strips({rgb}, kPreviewHeight).Exif(exif);
    if (spec.xmp)
        spec.xmp(ifd);
    return TiffWriter(false).Write({ifd}, layout);
}

// A capture whose tag 700 is the packet as ASCII.
inline std::vector<uint8_t> CaptureWithPacket(const std::string& packet, CaptureSpec spec = {})
{
    spec.xmp = [packet](TiffIfd& ifd) { ifd.Ascii(700, packet); };
    return Capture(spec);
}

// A handle opened on bytes that the object keeps alive, released at scope end.
class OpenImage {
public:
    explicit OpenImage(std::vector<uint8_t> bytes) : mBytes(std::move(bytes))
    {
        mStatus = Nv::OstrelC::RawImage_CreateImageFromBuffer(mBytes.data(), unsigned(mBytes.size()), &mHandle);
    }
    ~OpenImage()
    {
        if (mHandle)
            Nv::OstrelC::RawImage_Release(mHandle);
    }
    OpenImage(const OpenImage&) = delete;
    OpenImage& operator=(const OpenImage&) = delete;

    Nv::OstrelC::ErrorCode Status() const { return mStatus; }
    void* Handle() const { return mHandle; }

private:
    std::vector<uint8_t> mBytes;
    void* mHandle = nullptr;
    Nv::OstrelC::ErrorCode mStatus = Nv::OstrelC::ErrorCode::Success;
};

// Whether another thread can take the processing lock now (the lock is
// recursive, so the calling thread would get it even while holding it).
inline bool ProcessingLockIsFree()
{
    bool free = false;
    std::thread([&free] {
        if (Nv::OstrelC::processMutex.try_lock()) {
            free = true;
            Nv::OstrelC::processMutex.unlock();
        }
    }).join();
    return free;
}

} // namespace flat_test
