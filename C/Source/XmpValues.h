#pragma once
// XmpValues: the GPS, inertial, flight-event and metric-calibration values
// that aerial and industrial captures carry in the XMP packet of their raw
// file (TIFF tag 700), read as plain text with the fixed expressions of
// XmpPatterns.h (the metadata tree and its XMP reader are not involved).
//
// Everything here works on the packet text; the raw image's flat functions
// are thin wrappers that
//   1. test the image handle (35 kImageArgNull); the packet copy also tests
//      its output pointer here, before the packet is built,
//   2. build the packet: the TIFF tag lookup of 700 (its code is the result),
//      CheckXmpTagType on the tag's type, a size beyond the file's (16,
//      before anything is allocated), the tag data read (its code is the
//      result), then XmpPacketFromTagBytes (ExtractXmpPacketInternal of
//      C_CaptureImage.h),
//   3. call the Extract function below (with the capture tag 1286 lookup for
//      the time scale, the image's orientation for the calibration).
//
// Failure rules of the flat interface: every non-zero result has been
// recorded as the calling thread's latest error (unit C_CaptureImage) before
// it is returned. The Extract functions write each field as soon as it is
// read, so a failure leaves the fields read before it filled and the rest of
// the caller's record as it was.
//
// Numbers: values are read as the expressions deliver them. A value that the
// record cannot hold (an integer beyond 32 bits, a decimal number beyond the
// double or float range, a calibration value that is not finite) is a
// malformed value and fails with the field's message rather than wrapping or
// throwing. Reading ignores the process locale.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "C/Source/ErrorCodes.h"
#include "C/Source/GeometricCorrection.h"
#include "C/Source/GpsData.h"
#include "C/Source/ImuData.h"
#include "C/Source/XmpPatterns.h"
#include "Ostrel/C/RawImage.h" // XmpAllocator

namespace Nv::OstrelC {

// The TIFF tag that holds the XMP packet, and the capture tag that tells
// whether GPS time stamps count in GPS time (1) or UTC (0).
inline constexpr unsigned short kXmpTiffTag = 700;
inline constexpr unsigned short kGpsTimeScaleCaptureTag = 1286;

// 0 for a tag type of 1 (BYTE) or 2 (ASCII); any other type, 0 for a tag the
// file lacks included, records 15 kXmpTagTypeInvalid.
ErrorCode CheckXmpTagType(unsigned short tiffType);

// The packet text of the tag's bytes: up to the first zero byte or the end,
// every run of two or more white-space characters (space, tab, line feed,
// vertical tab, form feed, carriage return) replaced by one space.
std::string XmpPacketFromTagBytes(const unsigned char* bytes, std::size_t size);

// The white-space collapse alone (a linear scan, so a long run of white space
// costs no more than any other text).
std::string CollapseXmpWhiteSpace(std::string_view text);

// Hands the packet to the caller: output pointer null: 35
// kXmpOutputStringArgNull; packet with its terminating zero beyond a 32-bit
// count: 8 kXmpBlockTooBig; no callback: 35 kArgNull; callback without
// memory: 13 kAllocationFailed. Otherwise asks for size + 1 bytes, copies
// the text with its zero and stores the block's address in *out. *out is
// written only on success.
ErrorCode CopyXmpPacketOut(const std::string& packet, const XmpAllocator& allocate, char** out);

// The capture's time-scale tag: true and its inline value when the lookup
// succeeded, false when it failed.
using GpsTimeScaleReader = std::function<bool(uint32_t& value)>;

// Date (optional), time, latitude, longitude, altitude and its reference
// (each required, 20 with the field's message), then the time scale from
// readTimeScale: lookup failed: 20 kXmpGpsTimeScaleMissing; a value other
// than 0 or 1: 20 kXmpGpsTimeScaleUndefined.
ErrorCode ExtractGpsData(std::string_view packet, const GpsTimeScaleReader& readTimeScale, GpsData& out);

// The flight-event number; 20 kXmpGpsEventId when missing or malformed.
ErrorCode ExtractGpsEventId(std::string_view packet, int& out);

// Pitch, roll, yaw and the yaw reference ("T": true north), each required.
ErrorCode ExtractImuData(std::string_view packet, ImuData& out);

// xp, yp, k1, k2, k3, p1, p2, b1, b2, c and h in this order (k0 is not
// touched); 20 kXmpMetricCalibration at the first value missing or
// malformed. When all eleven were read the orientation becomes
// imageOrientation if |xp| cut to an integer exceeds 10, else 0.
ErrorCode ExtractMetricCalibration(std::string_view packet, int32_t imageOrientation, GeometricCorrection& out);

// One calibration value: the key's expression must give exactly one group,
// read as a single-precision decimal number (leading white space allowed,
// trailing text ignored) and widened. False, out untouched, when missing,
// not a number, out of the float range or not finite. Records nothing.
bool ExtractMetricCalibrationValue(std::string_view packet, MetricCalibrationKey key, double& out);

} // namespace Nv::OstrelC
