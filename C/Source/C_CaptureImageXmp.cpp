// The flat functions over the image's XMP packet: the packet text itself and
// the GPS, event, inertial and metric-calibration values picked out of it
// (see Ostrel/C/RawImage.h; the reading rules are XmpValues.h's).
#include "C/Source/C_CaptureImage.h"

#include <cstdint>
#include <vector>

#include "C/Source/C_CaptureImageCommon.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/SdkError.h"
#include "C/Source/XmpValues.h"

namespace Nv::OstrelC {

using FlatImage::ArgumentNull;
using FlatImage::From;
using FlatImage::kUnit;

namespace {

// The value functions' common part: the handle test, the packet, then
// read(packet) for a packet that was read.
template <class Read>
ErrorCode OnXmpPacket(void* image, Read&& read, int line = __builtin_LINE())
{
    if (image == nullptr)
        return ArgumentNull(ErrorText::kImageArgNull, line);
    ErrorCode code = ErrorCode::Success;
    const std::string packet = ExtractXmpPacketInternal(image, code);
    if (code != ErrorCode::Success)
        return code;
    return read(packet);
}

} // namespace

std::string ExtractXmpPacketInternal(void* image, ErrorCode& out)
{
    // The lookup leaves the type unwritten for a tag the file lacks; 0 is no
    // TIFF type, so a missing packet is refused by the type test.
    unsigned short type = 0;
    unsigned size = 0;
    out = RawImage_GetTiffTag(image, kXmpTiffTag, &type, nullptr, nullptr, &size);
    if (out != ErrorCode::Success)
        return {};
    out = CheckXmpTagType(type);
    if (out != ErrorCode::Success)
        return {};
    // The size comes from the file's entry: a count that the file cannot
    // hold is refused before anything is allocated for it.
    out = From(image).CheckTiffTagClaim(kXmpTiffTag, size);
    if (out != ErrorCode::Success)
        return {};
    if (size == 0)
        return {};
    std::vector<unsigned char> bytes(size);
    out = RawImage_GetTiffTagData(image, kXmpTiffTag, bytes.data(), size);
    if (out != ErrorCode::Success)
        return {};
    return XmpPacketFromTagBytes(bytes.data(), bytes.size());
}

ErrorCode RawImage_GetXmpPacket(void* image, XmpAllocator allocate, char** out)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        if (out == nullptr)
            return ArgumentNull(ErrorText::kXmpOutputStringArgNull, __LINE__);
        if (!allocate)
            return ArgumentNull(ErrorText::kArgNull, __LINE__);
        ErrorCode code = ErrorCode::Success;
        const std::string packet = ExtractXmpPacketInternal(image, code);
        if (code != ErrorCode::Success)
            return code;
        return CopyXmpPacketOut(packet, allocate, out);
    });
}

ErrorCode RawImage_GetGpsData(void* image, GpsData& out)
{
    return GuardFlatCall(__func__, kUnit, [&] {
        return OnXmpPacket(image, [&](const std::string& packet) {
            const GpsTimeScaleReader readTimeScale = [image](uint32_t& value) {
                unsigned inlineValue = 0;
                if (RawImage_GetCaptureTag(image, kGpsTimeScaleCaptureTag, nullptr, nullptr, &inlineValue,
                                           nullptr) != ErrorCode::Success)
                    return false;
                value = inlineValue;
                return true;
            };
            return ExtractGpsData(packet, readTimeScale, out);
        });
    });
}

ErrorCode RawImage_GetGpsEventId(void* image, int& out)
{
    return GuardFlatCall(__func__, kUnit, [&] {
        return OnXmpPacket(image, [&](const std::string& packet) { return ExtractGpsEventId(packet, out); });
    });
}

ErrorCode RawImage_GetImuData(void* image, ImuData& out)
{
    return GuardFlatCall(__func__, kUnit, [&] {
        return OnXmpPacket(image, [&](const std::string& packet) { return ExtractImuData(packet, out); });
    });
}

ErrorCode RawImage_GetGeometricCorrection(void* image, GeometricCorrection& out)
{
    return GuardFlatCall(__func__, kUnit, [&] {
        return OnXmpPacket(image, [&](const std::string& packet) {
            return ExtractMetricCalibration(packet, From(image).Orientation(), out);
        });
    });
}

} // namespace Nv::OstrelC
