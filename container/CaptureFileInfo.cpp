// Frame information of the container reader: the flat record of capture
// settings filled from the capture-format directories, the TIFF image
// description and the EXIF values; see CaptureFile.h.
#include "container/CaptureFile.h"

#include "runtime/ByteStream.h"
#include "runtime/DataAccessor.h"
#include "runtime/Logger.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace {

// All bits set is a NaN pattern (exponent all ones, mantissa nonzero). It marks a float field that
// was never read. A NaN compares unequal to every value, itself included, so absence cannot be
// detected with ==.
constexpr float AbsentFloat() { return std::bit_cast<float>(0xFFFFFFFFu); }

// The unsigned value of a SHORT or LONG entry (a SHORT is the low half).
bool TiffUnsigned(const CDirectoryEntry* e, unsigned& value) {
    // A missing entry, or one with no values, yields false and leaves value as it was. Callers
    // rely on this to keep the defaults set by SetDefaultInfo.
    if (!e || e->m_Count == 0) return false;
    // A SHORT is read into a 16-bit temporary and then widened. For example, a SHORT of 4000 sets
    // value to 4000 with the upper half zero.
    if (e->m_Type == kTiffTypeShort) {
        unsigned short v = 0;
        if (!e->GetValue(v)) return false;
        value = v;
        return true;
    }
    // Any type other than SHORT or LONG, such as RATIONAL or ASCII, returns false without touching
    // value.
    return e->m_Type == kTiffTypeLong && e->GetValue(value);
}

// Up to n characters of decimal digits (stops at the first non-digit).
int ParseDecimal(const char* text, unsigned n) {
    int v = 0;
    // The digits accumulate left to right. "1234" with n = 4 gives 1, 12, 123, 1234, and "12ab"
    // gives 12. Text starting with a non-digit gives 0.
    for (unsigned i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
    return v;
}

// Up to n hexadecimal digits (stops at the first other character).
uint32_t ParseHex(const char* text, unsigned n) {
    uint32_t v = 0;
    // Each digit shifts the result four bits left, so n = 8 fills all 32 bits. With n = 3, "1aZ"
    // gives 0x1A because Z ends the loop.
    for (unsigned i = 0; i < n; ++i) {
        const char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else break;
        v = (v << 4) | d;
    }
    return v;
}

constexpr uint32_t kUniqueIdMaker = 0xE05800;

}  // namespace

// Resets the frame fields to their "not read" values before a header is parsed, so nothing from a
// previously attached source survives. Unread ids use 0xFFFFFFFF, floats use AbsentFloat, and
// sizes and counts use 0.
void CaptureFile::SetDefaultInfo() {
    const float absent = AbsentFloat();
    m_FrameWidth = m_FrameHeight = 0;
    m_ActiveLeft = m_ActiveTop = m_ActiveWidth = m_ActiveHeight = 0;
    m_ActiveWidthGiven = m_ActiveHeightGiven = false;
    m_OrientationDegrees = 0;
    m_ImageFormat = 0;
    m_TimeStamp = 0;
    m_BigEndian = 0;
    std::memset(m_GrayNormFactors, 0, sizeof m_GrayNormFactors);
    std::memset(m_TransformMatrix, 0, sizeof m_TransformMatrix);
    std::memset(m_NonICCTransformMatrix, 0, sizeof m_NonICCTransformMatrix);
    m_SensorType = 0;
    m_SensorPixelPitch = 0xFFFFFFFF;
    m_ProductID = m_HardwareConfiguration = m_FilterId = m_ProfileId = 0xFFFFFFFF;
    m_CaptureNumber = 0;
    m_IntegrationTime = m_IntegrationTimeUs = 0;
    m_ShutterSpeedValue = m_ApertureValue = m_FocalLength = m_ExposureBias = absent;
    m_LensEPD = m_LensFocusDistance = absent;
    m_ExposureProgram = 0xFFFFFFFF;
    std::memset(m_CameraName, 0, sizeof m_CameraName);
    m_LensModelID = m_LensMakeID = 0xFFFFFFFF;
    std::memset(m_LensName, 0, sizeof m_LensName);
    m_Rating = 0;
    m_BlackClampOffset = 0;
    m_CaptureSettingHW = 0xFFFFFFFF;
    m_CaptureSoftwareGain = 0;
    // A neutral multiplier. ReadCaptureInformation raises it to 1.2 for sensor types 19 and 20
    // before tag 581 can replace it.
    m_AdditionalSoftwareGain = 1.0f;
    m_CameraBaseISO = m_CameraCaptureISO = 0;
    m_SceneLight = m_BinningMode = m_RollingShutter = 0;
    m_PreCompressionGain = m_ClampAreaExtraGain = 0;
    m_HorizontalSplitPos = m_VerticalSplitPos = 0;
    m_ImageFrameTemperature = m_ImageFrameTempStart = m_BlackFrameTemperature = 0xFFFFFFFF;
    m_BlackIntegrationTime = m_BlackTimeStamp = 0;
    m_PreviewLineStep = m_PreviewWidth = m_PreviewHeight = 0;
    m_ThumbnailWidth = m_ThumbnailHeight = 0;
    m_CameraAngle = m_CameraPitch = absent;
    for (float& v : m_OrientationVector) v = absent;
    m_OrientationMode = 0xFFFFFFFF;
    m_CalibDataSize = m_AdditionalCalibrationSize = m_AdditionalCalibrationID = 0;
    // One sub-calibration by default. A binning mode of 1 changes this default to 2, and tag 552
    // overrides either value.
    m_SubCalibrationMask = 1;
    m_DarkCurrentFirst = m_DarkCurrentLast = m_DarkCurrentFirstBottom = m_DarkCurrentLastBottom = 0;
    m_TileCount = m_TileWidth = m_TileLength = 0;
    m_DualExposureRatio = absent;
    m_SensorOperationMode = 0xFFFFFFFF;
    m_NoiseProfileFloor = m_NoiseProfilePhoton = m_NoiseProfileFixed = absent;
    m_BlackClampTableSize = m_HSplitBlackClampTableSize = m_VSplitBlackClampTableSize = 0;
    m_HSplitBlackClampTableX16Size = m_HAltrnBlackClampTableX16Size = m_HAltrnBlackClampTableX16Size2 = 0;
    m_VSplitBlackClampTableX16Size = m_VAltrnBlackClampTableX16Size = 0;
    m_LineGainTableSize = 0;
    m_PatchVector = 0;
    std::memset(m_SerialNumber, 0, sizeof m_SerialNumber);
    m_BlackReferenceMethod = 0xFFFFFFFF;
    // Undecided leaves the storage order of the lines to be worked out from their offsets when
    // lengths are first asked for.
    m_LineOrdering = kLineOrderUndecided;
    m_ImageDataSize = 0;
    m_CompressedData = nullptr;
}

// Kinds that carry no frame are refused here. TiffExamined is the state a TIFF keeps when its
// directories gave no usable kind. Defaults are set first, so any field a kind does not read holds
// its sentinel.
void CaptureFile::GetFrameInformation() {
    if (m_ContainerKind == kContainerNone || m_ContainerKind == kContainerTiffExamined)
        throw std::invalid_argument("Unsupported CaptureFile format");
    SetDefaultInfo();
    ReadKindInformation();
    // A capture whose active area does not fit its frame is refused like a
    // frame that cannot be read (width and height 0).
    if (m_FrameWidth != 0 && m_FrameHeight != 0 && !FitActiveArea()) m_FrameWidth = m_FrameHeight = 0;
}

// Works in 64 bits so that left plus width cannot wrap. For a 100 x 80 frame with left 10 and
// width 95, the width is cut to min(95, 90) = 90. A left of 100 is refused. A width the file never
// stated stays 0 and passes unchanged.
bool CaptureFile::FitActiveArea() {
    const uint64_t width = m_FrameWidth, height = m_FrameHeight;
    // The geometry every later step (the engine's raw size, its loops and
    // buffers) is sized from: an area that starts outside the frame, or
    // that the file states to be empty, describes no picture.
    if (m_ActiveLeft >= width || m_ActiveTop >= height || (m_ActiveWidthGiven && m_ActiveWidth == 0) ||
        (m_ActiveHeightGiven && m_ActiveHeight == 0)) {
        Nv::Weftlib::LogError("Active area %u x %u at %u, %u does not fit the %u x %u frame\n", m_ActiveWidth,
                              m_ActiveHeight, m_ActiveLeft, m_ActiveTop, m_FrameWidth, m_FrameHeight);
        return false;
    }
    // One that reaches past the frame still covers stored samples: the
    // picture is intact, only the area's extent is wrong, so it is cut.
    const uint64_t fitWidth = std::min<uint64_t>(m_ActiveWidth, width - m_ActiveLeft);
    const uint64_t fitHeight = std::min<uint64_t>(m_ActiveHeight, height - m_ActiveTop);
    if (fitWidth != m_ActiveWidth || fitHeight != m_ActiveHeight) {
        std::printf("Active area %u x %u at %u, %u reaches past the %u x %u frame: cut to %u x %u\n", m_ActiveWidth,
                    m_ActiveHeight, m_ActiveLeft, m_ActiveTop, m_FrameWidth, m_FrameHeight,
                    static_cast<unsigned>(fitWidth), static_cast<unsigned>(fitHeight));
        m_ActiveWidth = static_cast<unsigned>(fitWidth);
        m_ActiveHeight = static_cast<unsigned>(fitHeight);
    }
    return true;
}

void CaptureFile::ReadKindInformation() {
    switch (m_ContainerKind) {
    case kContainerHeaderless: {
        // The first word packs width in its low half and height in its high half. For example,
        // 0x01000200 gives 512 x 256.
        const unsigned w = m_FirstWord & 0xFFFF, h = m_FirstWord >> 16;
        const uint64_t pixels = uint64_t{w} * h;
        // Only a frame larger than any sensor is refused (width and height
        // stay 0). A source shorter than the frame it declares still opens:
        // reading the samples that are not there fails at the read.
        if (pixels > kMaxFramePixels) return;
        m_FrameWidth = w;
        m_FrameHeight = h;
        m_ImageFormat = 0;
        // Two bytes per sample. For the 512 x 256 example this is 262144 bytes.
        m_ImageDataSize = static_cast<unsigned>(2 * pixels);
        return;
    }
    case kContainerTiff: {
        ReadTiffImageInformation();
        // Valid only after ReadTiffImageInformation has filled the image info just above.
        const unsigned w = m_TiffImageInfo->width, h = m_TiffImageInfo->height;
        if (uint64_t{w} * h > kMaxFramePixels) return;
        m_FrameWidth = w;
        m_FrameHeight = h;
        m_ImageFormat = 0;
        // The frame's unused border: 12 columns and 11 rows (none left for
        // frames narrower than that).
        m_ActiveWidth = w > 12 + m_ActiveLeft ? w - 12 - m_ActiveLeft : 0;
        m_ActiveHeight = h > 11 + m_ActiveTop ? h - 11 - m_ActiveTop : 0;
        m_BigEndian = m_TiffFile->IsBigEndian() ? 1 : 0;
        m_ImageDataSize = static_cast<unsigned>(2 * uint64_t{w} * h);
        std::printf("Tiff: %u  %u\n", w, h);
        // Tags in the EXIF data may still replace the active extent computed above, and they set
        // the given flags when they do.
        GetExifInformation();
        return;
    }
    // The capture directories are read last, so for fields both sources set, their values replace
    // those from the EXIF data.
    case kContainerTiffCapture:
        ReadTiffImageInformation();
        GetExifInformation();
        ReadCaptureInformation();
        break;
    // This kind has no TIFF part; every frame value comes from the capture directories.
    case kContainerXRQ:
        ReadCaptureInformation();
        break;
    case kContainerDNG: {
        ReadTiffImageInformation();
        unsigned short w16 = 0, h16 = 0;
        // Each dimension reported by the TIFF reader replaces the image-info value, and each falls
        // back separately when it is not reported.
        const unsigned w = m_TiffFile->GetWidth(w16) ? w16 : m_TiffImageInfo->width;
        const unsigned h = m_TiffFile->GetHeight(h16) ? h16 : m_TiffImageInfo->height;
        if (uint64_t{w} * h > kMaxFramePixels) return;
        m_FrameWidth = w;
        m_FrameHeight = h;
        m_ImageFormat = 0;
        m_ImageDataSize = static_cast<unsigned>(2 * uint64_t{w} * h);
        std::printf("DNG: %d  %d\n", static_cast<int>(w), static_cast<int>(h));
        // The area defaults to the rest of the frame from left and top. GetActiveArea may replace
        // all four values.
        m_ActiveWidth = w - m_ActiveLeft;
        m_ActiveHeight = h - m_ActiveTop;
        m_TiffFile->GetActiveArea(m_ActiveLeft, m_ActiveTop, m_ActiveWidth, m_ActiveHeight);
        m_BigEndian = m_TiffFile->IsBigEndian() ? 1 : 0;

        // Uses the full-image directory when the TIFF reader reports one, otherwise directory 1.
        const unsigned ifd = m_TiffFile->GetFullImageIFD() ? m_TiffFile->GetFullImageIFD() : 1;
        unsigned value = 0;
        // Compression 7 selects the lossless JPEG format. ReadLineIndex then fills the line-index
        // buffer with the tile table instead of line offsets.
        if (TiffUnsigned(m_TiffFile->FindTag(kTiffTagCompression, ifd), value) && value == 7)
            m_ImageFormat = kImageFormatLosslessJpeg;
        // The number of tile offsets is taken as the tile count. ReadTileTable later requires the
        // byte-count entry to hold the same number.
        if (const CDirectoryEntry* tiles = m_TiffFile->FindTag(kTiffTagTileOffsets, ifd)) m_TileCount = tiles->m_Count;
        TiffUnsigned(m_TiffFile->FindTag(322, ifd), m_TileWidth);
        TiffUnsigned(m_TiffFile->FindTag(323, ifd), m_TileLength);

        // Each channel defaults to 1. A stated neutral of n/d becomes d/n, so a neutral of 1/2
        // gives a factor of 2.0.
        for (float& g : m_GrayNormFactors) g = 1.0f;
        const CDirectoryEntry* neutral = m_TiffFile->FindTag(kTiffTagAsShotNeutral);
        RATIONAL r[3] = {};
        // Only exactly three RATIONAL values are accepted; any other shape keeps all three factors
        // at 1.
        if (neutral && neutral->m_Type == kTiffTypeRational && neutral->m_Count == 3 && m_Accessor &&
            neutral->GetData(*m_Accessor, r, m_TiffFile->IsBigEndian(), sizeof r)) {
            // A zero numerator has no inverse: that channel keeps 1.
            for (int i = 0; i < 3; ++i)
                if (r[i].numerator != 0)
                    m_GrayNormFactors[i] = static_cast<float>(r[i].denominator) / static_cast<float>(r[i].numerator);
        }
        GetExifInformation();
        return;
    }
    // Unknown kinds set no size, so the frame stays 0 x 0 and ReadHeader refuses it.
    default:
        return;
    }

    // Kinds 3 and 4: frames larger than any sensor are refused like the others.
    if (uint64_t{m_FrameWidth} * m_FrameHeight > kMaxFramePixels) m_FrameWidth = m_FrameHeight = 0;
}

// Fills the TIFF image info and the thumbnail and preview sizes. Each size pair is either taken
// together or reset to 0 x 0.
void CaptureFile::ReadTiffImageInformation() {
    m_TiffFile->GetImageInfo(m_TiffImageInfo.get());
    unsigned short w = 0, h = 0;
    if (m_TiffFile->ThumbnailIsUnique() && m_TiffFile->GetThumbnailWidth(w) && m_TiffFile->GetThumbnailHeight(h)) {
        m_ThumbnailWidth = w;
        m_ThumbnailHeight = h;
    } else {
        m_ThumbnailWidth = m_ThumbnailHeight = 0;
    }
    w = h = 0;
    m_PreviewWidth = m_PreviewHeight = 0;
    // The preview's size counts only when its samples (three bytes a pixel,
    // as the preview is read) lie in the source from its first strip on:
    // sizes that its data cannot back would otherwise size thumbnails and
    // allocations of their own.
    if (m_TiffFile->GetPreviewWidth(w) && m_TiffFile->GetPreviewHeight(h) && m_Accessor &&
        m_TiffFile->GotoPreviewStart() &&
        RangeInside(m_Accessor->GetPosition(), 3 * uint64_t{w} * h, m_Accessor->GetSize())) {
        m_PreviewWidth = w;
        m_PreviewHeight = h;
    }
}

// Reads capture settings from the first capture directory, and the second one only where noted.
// The size helper changes its member only when the tag exists. The bytes helper also needs a
// source.
void CaptureFile::ReadCaptureInformation() {
    const CaptureFormat& cf = *m_CaptureFormat[0];
    DataAccessor* source = m_Accessor;
    auto u32 = [&](unsigned tag, unsigned& member) { cf.GetValue(tag, member); };
    auto f32 = [&](unsigned tag, float& member) { cf.GetValue(tag, member); };
    auto size = [&](unsigned tag, unsigned& member) {
        if (cf.GetTag(tag)) member = cf.GetDataSize(tag);
    };
    auto bytes = [&](unsigned tag, void* target, int n) {
        if (cf.GetTag(tag) && source) cf.GetTagData(*source, tag, static_cast<unsigned char*>(target), n);
    };

    u32(264, m_FrameWidth);
    u32(265, m_FrameHeight);
    u32(266, m_ActiveLeft);
    u32(267, m_ActiveTop);
    // The flags record that the file stated the extent. A stated 0 is then refused by
    // FitActiveArea, while an unstated one is not.
    if (cf.GetValue(268, m_ActiveWidth)) m_ActiveWidthGiven = true;
    if (cf.GetValue(269, m_ActiveHeight)) m_ActiveHeightGiven = true;
    unsigned orientation = 0;
    if (cf.GetValue(256, orientation)) {
        // Codes 0 to 3 map to degrees; for example, 2 gives -90. Larger codes leave the rotation
        // at 0.
        static constexpr int kDegrees[4] = {0, 90, -90, 180};
        if (orientation < 4) m_OrientationDegrees = kDegrees[orientation];
    }
    u32(270, m_ImageFormat);
    u32(274, m_TimeStamp);
    m_BigEndian = cf.IsBigEndian() ? 1 : 0;
    bytes(263, m_GrayNormFactors, sizeof m_GrayNormFactors);
    bytes(262, m_TransformMatrix, sizeof m_TransformMatrix);
    bytes(550, m_NonICCTransformMatrix, sizeof m_NonICCTransformMatrix);
    u32(259, m_SensorType);
    // The first four of up to eight bytes are copied into the member as stored. Data shorter than
    // four bytes leave it at 0xFFFFFFFF.
    if (cf.GetDataSize(559) >= 4 && source) {
        unsigned char pitch[8] = {};
        if (cf.GetTagData(*source, 559, pitch, sizeof pitch)) std::memcpy(&m_SensorPixelPitch, pitch, 4);
    }
    u32(768, m_ProductID);
    u32(772, m_HardwareConfiguration);
    u32(774, m_FilterId);
    u32(775, m_ProfileId);
    u32(275, m_CaptureNumber);
    u32(257, m_IntegrationTime);
    u32(620, m_IntegrationTimeUs);
    f32(1024, m_ShutterSpeedValue);
    f32(1025, m_ApertureValue);
    f32(1027, m_FocalLength);
    f32(1026, m_ExposureBias);
    f32(606, m_LensEPD);
    f32(1338, m_LensFocusDistance);
    u32(1028, m_ExposureProgram);
    bytes(1040, m_CameraName, sizeof m_CameraName);
    u32(1335, m_LensModelID);
    u32(1334, m_LensMakeID);
    bytes(1042, m_LensName, sizeof m_LensName);
    u32(541, m_BlackClampOffset);
    u32(523, m_CaptureSettingHW);
    u32(524, m_CaptureSoftwareGain);
    // This default is set before tag 581 is read, so the tag replaces it when present.
    if (m_SensorType == 19 || m_SensorType == 20) m_AdditionalSoftwareGain = 1.2f;
    f32(581, m_AdditionalSoftwareGain);
    u32(260, m_CameraBaseISO);
    u32(261, m_CameraCaptureISO);
    unsigned scene = 0;
    if (cf.GetValue(533, scene)) {
        // Maps the stored scene code to this reader's numbering. For example, 0 gives 4 and 5
        // gives 0. Codes of 8 and above keep 0.
        static constexpr unsigned kSceneLight[8] = {4, 3, 1, 2, 5, 0, 6, 7};
        if (scene < 8) m_SceneLight = kSceneLight[scene];
    }
    u32(551, m_BinningMode);
    if (m_BinningMode == 1) m_SubCalibrationMask = 2;
    u32(552, m_SubCalibrationMask);
    u32(614, m_RollingShutter);
    u32(542, m_PreCompressionGain);
    u32(544, m_ClampAreaExtraGain);
    u32(546, m_HorizontalSplitPos);
    u32(548, m_VerticalSplitPos);
    // Must follow the reads of the split positions, since it rewrites m_VerticalSplitPos.
    ApplyLineSkipCorrection();
    u32(528, m_ImageFrameTemperature);
    u32(599, m_ImageFrameTempStart);
    u32(529, m_BlackFrameTemperature);
    u32(531, m_BlackIntegrationTime);
    u32(530, m_BlackTimeStamp);
    f32(545, m_CameraAngle);
    f32(580, m_CameraPitch);
    f32(554, m_OrientationVector[0]);
    f32(555, m_OrientationVector[1]);
    f32(556, m_OrientationVector[2]);
    u32(553, m_OrientationMode);
    size(272, m_CalibDataSize);
    size(588, m_AdditionalCalibrationSize);
    u32(587, m_AdditionalCalibrationID);
    u32(578, m_DarkCurrentFirst);
    u32(579, m_DarkCurrentLast);
    // The bottom values are copied before tags 597 and 598 are read, so those tags replace the
    // copies when found.
    m_DarkCurrentFirstBottom = m_DarkCurrentFirst;
    m_DarkCurrentLastBottom = m_DarkCurrentLast;
    u32(597, m_DarkCurrentFirstBottom);
    u32(598, m_DarkCurrentLastBottom);
    f32(617, m_DualExposureRatio);
    // When a second frame exists, its ratio is read after the first one and takes precedence.
    if (HasSecondFrame()) m_CaptureFormat[1]->GetValue(617, m_DualExposureRatio);
    u32(619, m_SensorOperationMode);
    f32(800, m_NoiseProfileFloor);
    f32(801, m_NoiseProfilePhoton);
    f32(802, m_NoiseProfileFixed);
    size(543, m_BlackClampTableSize);
    size(547, m_HSplitBlackClampTableSize);
    size(549, m_VSplitBlackClampTableSize);
    size(601, m_HSplitBlackClampTableX16Size);
    size(602, m_HAltrnBlackClampTableX16Size);
    // Only this size is taken from the second directory; the other table sizes come from the
    // first.
    if (HasSecondFrame() && m_CaptureFormat[1]->GetTag(602))
        m_HAltrnBlackClampTableX16Size2 = m_CaptureFormat[1]->GetDataSize(602);
    size(600, m_VSplitBlackClampTableX16Size);
    size(618, m_VAltrnBlackClampTableX16Size);
    size(608, m_LineGainTableSize);
    u32(526, m_PatchVector);
    // Cleared again so that bytes past shorter stored data stay zero and the text stays
    // terminated.
    std::memset(m_SerialNumber, 0, sizeof m_SerialNumber);
    bytes(258, m_SerialNumber, sizeof m_SerialNumber);
    u32(1351, m_BlackReferenceMethod);
    size(271, m_ImageDataSize);
}

void CaptureFile::ApplyLineSkipCorrection() {
    const CaptureFormat& cf = *m_CaptureFormat[0];
    unsigned flag = 0, g = 0, s = 0, e = 0;
    // The correction applies only when flag 1062 is present and nonzero.
    if (!cf.GetValue(1062, flag) || flag == 0) return;
    // It also needs all three of tags 1056, 1059 and 1060, with a nonzero g; otherwise the split
    // position stays as read.
    if (!cf.GetValue(1056, g) || !cf.GetValue(1059, s) || !cf.GetValue(1060, e) || g == 0) return;
    const unsigned v = m_VerticalSplitPos;
    // A split outside the range s to e is dropped as 0.
    if (v < s || v > e) {
        m_VerticalSplitPos = 0;
        return;
    }
    // The split row among the lines the crop keeps (64-bit: 2g + 2 must not wrap to 0).
    const uint64_t g64 = g;
    // For g = 1, s = 0 and v = 10: (10 + 2) / 4 = 3, so the split becomes 6. With g = 0xFFFFFFFF,
    // computing 2g + 2 in 32 bits would wrap to 0.
    m_VerticalSplitPos = static_cast<unsigned>(2 * ((uint64_t{v} - s + 2 * g64) / (2 * g64 + 2)));
}

// In the TiffCapture kind this runs before ReadCaptureInformation, which overrides the fields both
// read. Without an accessor, nothing is read.
void CaptureFile::GetExifInformation() {
    if (!m_Accessor) return;
    CTIFFRGBFile& tiff = *m_TiffFile;
    if (TiffUnsigned(tiff.FindTag(40962), m_ActiveWidth)) m_ActiveWidthGiven = true;
    if (TiffUnsigned(tiff.FindTag(40963), m_ActiveHeight)) m_ActiveHeightGiven = true;
    TiffUnsigned(tiff.FindTag(18246), m_Rating);
    TiffUnsigned(tiff.FindTag(34850), m_ExposureProgram);
    TiffUnsigned(tiff.FindTag(34855), m_CameraCaptureISO);

    // Texts are parsed in buffers of this call: opens may run on several
    // client threads at once.
    char text[256];
    const CDirectoryEntry* date = tiff.FindTag(36867);
    // A 20-character count holds 19 characters plus a terminator. The numeric fields are read at
    // offsets 0, 5, 8, 11, 14 and 17.
    if (date && date->m_Type == kTiffTypeAscii && date->m_Count == 20 && date->GetString(*m_Accessor, text)) {
        std::tm t{};
        t.tm_year = ParseDecimal(text, 4) - 1900;
        t.tm_mon = ParseDecimal(text + 5, 2) - 1;
        t.tm_mday = ParseDecimal(text + 8, 2);
        t.tm_hour = ParseDecimal(text + 11, 2);
        t.tm_min = ParseDecimal(text + 14, 2);
        t.tm_sec = ParseDecimal(text + 17, 2);
        // The fields are taken as local time. A tm_isdst of -1 lets mktime decide whether daylight
        // saving applies.
        t.tm_isdst = -1;
        m_TimeStamp = static_cast<unsigned>(std::mktime(&t));
    }
    unsigned sensing = 0;
    // Values 102 and 104 set binning mode 1; any other value found sets 0.
    if (TiffUnsigned(tiff.FindTag(41495), sensing)) m_BinningMode = (sensing == 102 || sensing == 104) ? 1 : 0;
    TiffUnsigned(tiff.FindTag(41987), m_SceneLight);

    const CDirectoryEntry* unique = tiff.FindTag(42016);
    // 33 characters is 32 text characters plus a terminator. The text is parsed as three six-digit
    // hex groups at 0, 6 and 12, then eight digits at 26.
    if (unique && unique->m_Type == kTiffTypeAscii && unique->m_Count == 33 && unique->GetString(*m_Accessor, text)) {
        const uint32_t a = ParseHex(text, 6), b = ParseHex(text + 6, 6), c = ParseHex(text + 12, 6);
        const uint32_t d = ParseHex(text + 26, 8);
        // Values are taken only when the first group equals kUniqueIdMaker. A zero capture number
        // becomes 0xFFFFFFFF. Product and hardware configuration are taken only when the second
        // group is nonzero.
        if (a == kUniqueIdMaker) {
            m_CaptureNumber = d == 0 ? 0xFFFFFFFF : d;
            if (b != 0) {
                m_ProductID = b;
                m_HardwareConfiguration = c;
            }
        }
    }
}
