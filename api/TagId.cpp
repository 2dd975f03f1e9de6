// TagId: the named tag constants.
#include "Ostrel/TagId.h"

namespace Nv::Ostrel {

// Each constant is {source, tag number, third field}. Capture and TIFF numbers overlap:
// SerialNumber here and PreviewBitsPerSample below are both 258, and Orientation and PreviewWidth
// are both 256. Only the source tells them apart in a lookup.
const TagId TagId::CameraDescription{kCapture, 769, 0};
const TagId TagId::CaptureNumber{kCapture, 275, 0};
const TagId TagId::FocalLengthMax{kCapture, 1047, 0};
const TagId TagId::FocalLengthMin{kCapture, 1046, 0};
const TagId TagId::ApertureMax{kCapture, 1045, 0};
const TagId TagId::ApertureMin{kCapture, 1044, 0};
const TagId TagId::SensorPixelPitch{kCapture, 559, 0};
const TagId TagId::OrientationMode{kCapture, 553, 0};
const TagId TagId::Orientation{kCapture, 256, 0};
const TagId TagId::LensSerialNumber{kCapture, 1328, 0};
const TagId TagId::LensName{kCapture, 1042, 0};
const TagId TagId::SerialNumber{kCapture, 258, 0};
const TagId TagId::Rating{kExif, 18246, 0};
const TagId TagId::FocalPlaneResolutionUnit{kExif, 41488, 0};
const TagId TagId::FocalPlaneYResolution{kExif, 41487, 0};
const TagId TagId::FocalPlaneXResolution{kExif, 41486, 0};
const TagId TagId::ImageUniqueId{kExif, 42016, 0};
const TagId TagId::WhiteBalance{kExif, 41987, 0};
const TagId TagId::FocalLength{kExif, 37386, 0};
const TagId TagId::LightSource{kExif, 37384, 0};
const TagId TagId::ExposureBias{kExif, 37380, 0};
const TagId TagId::ApertureValue{kExif, 37378, 0};
const TagId TagId::ShutterSpeedValue{kExif, 37377, 0};
const TagId TagId::DateTime{kExif, 36867, 0};
const TagId TagId::IsoSpeedRatings{kExif, 34855, 0};
const TagId TagId::ExposureProgram{kExif, 34850, 0};
const TagId TagId::FNumber{kExif, 33437, 0};
const TagId TagId::ExposureTime{kExif, 33434, 0};
// The kTiff numbers are the ones TIFF assigns: 700 for the XMP packet, 271 and 272 for make and
// model, 282, 283 and 296 for the resolution tags.
const TagId TagId::XmpPacket{kTiff, 700, 0};
const TagId TagId::ResolutionUnit{kTiff, 296, 0};
const TagId TagId::YResolution{kTiff, 283, 0};
const TagId TagId::XResolution{kTiff, 282, 0};
const TagId TagId::Model{kTiff, 272, 0};
const TagId TagId::Make{kTiff, 271, 0};
// Only the three preview constants carry 1 in the third field; every other constant in this list
// carries 0. They reuse the TIFF width, length and bits-per-sample numbers 256 to 258.
const TagId TagId::PreviewBitsPerSample{kTiff, 258, 1};
const TagId TagId::PreviewHeight{kTiff, 257, 1};
const TagId TagId::PreviewWidth{kTiff, 256, 1};

} // namespace Nv::Ostrel
