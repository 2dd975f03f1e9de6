// The values a raw image's XMP packet carries (position, attitude, the
// metric calibration), the user calibration loaded for it, and the packet
// text itself.
#include <limits>
#include <new>
#include <string>

#include "C/Source/C_CaptureImage.h"
#include "Ostrel/RawImage.h"
#include "api/AllocatorMaps.h"
#include "api/GeometricCorrectionConvert.h"
#include "api/GpsDataConversions.h"
#include "api/PublicCallGuard.h"
#include "api/RawImagePimpl.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {

// Value-initialised so the record starts at zero. The core fills it through the reference, and a
// failure throws before ConvertFromCGpsData runs.
GpsData RawImage::GetGpsData() const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        Nv::OstrelC::GpsData gps{};
        // ThrowForErrorCode runs on the same thread as the core call, so the core's latest error
        // for this thread still describes this failure when the exception is built.
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetGpsData(handle, gps));
        return ConvertFromCGpsData(gps);
    });
}

int RawImage::GetGpsEventId() const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        // The id is 0 until the core writes it, but a failing call throws, so 0 is returned only
        // when the core succeeded and reported 0.
        int id = 0;
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetGpsEventId(handle, id));
        return id;
    });
}

// Same pattern as GetGpsData: a zeroed core record is filled and checked, then converted to the
// public type.
ImuData RawImage::GetImuData() const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        Nv::OstrelC::ImuData imu{};
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetImuData(handle, imu));
        return ConvertFromCImuData(imu);
    });
}

GeometricCorrection RawImage::GetGeometricAberration() const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        Nv::OstrelC::GeometricCorrection correction; // all 0 but k0 = 1 and h = -1 (none)
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetGeometricCorrection(handle, correction));
        return ConvertFromCGeometricCorrection(correction);
    });
}

GeometricCorrection RawImage::GetUserGeometricAberration() const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        // Starts from the same default-constructed record as GetGeometricAberration. Only the core
        // function that fills it differs.
        Nv::OstrelC::GeometricCorrection correction;
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetUserGeometricCorrection(handle, correction));
        return ConvertFromCGeometricCorrection(correction);
    });
}

double RawImage::GetNominalFocalLength() const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        double focalLength = 0.0;
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetNominalFocalLength(handle, focalLength));
        // The focal length is returned exactly as the core wrote it, with no unit conversion here.
        return focalLength;
    });
}

bool RawImage::LoadUserCalibrationAndCompensationFromExternalFile(std::string path)
{
    // The lambda reaches return true only after the core call succeeded, because a failure throws
    // from ThrowForErrorCode first. The path's c_str() stays valid for the whole call since path
    // lives until the function returns.
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        ThrowForErrorCode(Nv::OstrelC::RawImage_LoadUserCalibrationAndCompensationFromExternalFile(handle, path.c_str()));
        return true;
    });
}

std::string RawImage::GetXmpPacket(std::allocator<char> allocator) const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        // The packet's block is only a carrier: it goes back to the allocator,
        // with the size it was taken with, when the scope ends, on success and
        // on failure alike.
        LentAllocator<char> lent(gXmpAllocatorMap, allocator);
        char* packet = nullptr;
        // The size guard exists because globalXmpAllocator takes an unsigned. With a 64-bit
        // size_t, a request of 4294967296 bytes would otherwise be cast down to 0.
        const Nv::OstrelC::XmpAllocator callback = [](std::size_t bytes) -> char* {
            if (bytes > std::numeric_limits<unsigned>::max())
                throw std::bad_alloc();
            return globalXmpAllocator(static_cast<unsigned>(bytes));
        };
        // The core writes the packet's address into packet; it is not owned here.
        const ErrorCode code = Nv::OstrelC::RawImage_GetXmpPacket(handle, callback, &packet);
        lent.Return();
        ThrowForErrorCode(code);
        // The string is copied up to the first NUL. A packet the core never set stays null and
        // gives an empty string.
        return packet != nullptr ? std::string(packet) : std::string();
    });
}

} // namespace Nv::Ostrel
