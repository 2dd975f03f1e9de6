/*
 * Collects the format texts the core passes to SdkError::Set when it records a failure, so each
 * code's wording can be read and changed in one place. A text with conversions must get arguments
 * of matching types in the same order at every call site, because variadic formatting cannot check
 * them. Prefix texts are completed with caller data and recorded through "%s", so a percent sign
 * inside a path or a parser message is printed rather than read as a conversion. As inline
 * constexpr arrays, the texts have one definition shared by every translation unit that includes
 * them.
 */
#pragma once
// Every message the library records with an error code, in one place.
//
// Each text is recorded exactly as written here (a trailing "\n" included) as
// the format of SdkError::Set; texts with conversions take the arguments their
// comment names. Grouped by the code that carries them. Texts ending in a
// space are prefixes that the caller completes (a path, a value, a parser's
// text) before recording the whole message through "%s".
#include "C/Source/ErrorCodes.h"

namespace Nv::OstrelC::ErrorText {

// 1 UnhandledException (a caught exception's own text is recorded as well)
inline constexpr char kUnhandledOpeningFile[] = "Unhandled exception ocurred while opening image file: %s"; // path
// No conversion: the text is passed as the format itself, so a percent sign added to it would make
// the recording read an argument that no caller passes.
inline constexpr char kUnhandledInitFromBuffer[] = "Unhandled exception ocurred while initializing image from buffer";
inline constexpr char kUnhandledCreatingSdk[] = "Unhandled exception ocurred while creating SDK instance";
inline constexpr char kAttachFileAccessorFailed[] = "failed to attach file accessor to CaptureFile";
inline constexpr char kAttachMemoryAccessorFailed[] = "failed to attach memory accessor to CaptureFile";
// Its %s takes the flat function's name, and RecordEscapedException passes an empty string when
// that name is null, so the conversion never sees a null pointer; it is chosen there for an
// exception that is neither an SdkException nor derived from std::exception.
inline constexpr char kUnknownExceptionIn[] = "Unknown exception caught in %s"; // flat function name

// 3 HistogramNotRequested
inline constexpr char kHistogramNotRequested[] = "Histogram not requested or not included in processing pipeline";

// 4 UnsupportedParameter
inline constexpr char kWhiteBalanceSampleSize[] = "White balance sample size must be in [1..10] range";
inline constexpr char kOutputColorSpaceUnsupported[] = "Only sRGB and Adobe RGB (1998) output color spaces are supported";
// %x expects an unsigned int and prints hexadecimal without a prefix, so the text supplies the 0x:
// a format value of 255 appears as (0xff).
inline constexpr char kOutputBitmapFormatUnsupported[] = "The requested image output bitmap format (0x%x) is unsupported"; // format
inline constexpr char kJpegOnly8Bits[] = "Bitmap format not supported. Jpeg only support 8 bits";
inline constexpr char kJpegNoIfd0[] = "Failed to write JPEG IFD0. Cannot retrieve image IFD0.";
inline constexpr char kScalingOutOfBounds[] = "Scaling parameter(s) out of bounds";
inline constexpr char kUnsupportedOutputFormatPrefix[] = "Unsupported OutputFormat value configured. Value is ";
inline constexpr char kTagTypeNotSupported[] = "Cannot get tag data! The TagType is not supported!";
inline constexpr char kMetaTagTypeNotSupported[] = "Meta tag type is not supported!";

// 6 FileOpenFailed (a runtime error's own text while opening a raw file as well)
inline constexpr char kCantOpenFile[] = "Can't open %s\n"; // path

// 8 InvalidBufferSize
inline constexpr char kCaptureTagBufferSize[] = "Failed reading Capture tag data for 0x%x: check the provided buffer size (%d)"; // tag, size
inline constexpr char kBufferSizeMismatch[] = "The provided buffer size, does not match the image dimensions";
// 2^32 is the first size a 32-bit count cannot hold; the text has no conversion, so the block's
// real size is not recorded with it.
inline constexpr char kXmpBlockTooBig[] = "XMP block is bigger than 2^32!";

// 9 ReadFailed
inline constexpr char kCalibrationSetUnreadable[] = "Could not read calibration and compensation set";
inline constexpr char kReadFrameFailed[] = "XRQ ReadFrame failed";
inline constexpr char kCompressedDataUnreadable[] = "Failed to read compressed (frame) data from image handle";
// Both %llu conversions take unsigned long long, so cast each 64-bit size explicitly; uint64_t may
// be a different type of the same width and would then not match the conversion.
inline constexpr char kCalibrationBlockTooLarge[] = "Calibration data of %llu bytes exceeds the calibration buffer of %llu bytes"; // size, buffer size

// 10 WriteFailed
inline constexpr char kJpeg2000EncodeFailed[] = "Failed to encode Jpeg2000";
inline constexpr char kCannotOpenForWriting[] = "Cannot open file for writing";
inline constexpr char kFormatNotSupported[] = "Format is not supported";
// The %s receives the message libjpeg produced as an argument, never as the format, so percent
// signs inside that message stay literal.
inline constexpr char kLibJpegError[] = "Error using LibJPEG: %s"; // the library's message
inline constexpr char kPgmUnknownFormat[] = "Unknown image format in PgmWriter";
inline constexpr char kTiffScanlinesFailed[] = "Error writing scanlines";
inline constexpr char kTiffIllegalTileSize[] = "Illegal tilesize";
inline constexpr char kTiffTilesFailed[] = "Error writing tiff tiles";
inline constexpr char kTiffTileFailed[] = "Error writing tiff tile";
inline constexpr char kWriteFileFailed[] = "Failed to write file";

// 11 InconsistentState
inline constexpr char kCaptureFileNotInitialized[] = "Inconsistent state: CaptureFile is not initialized!";
// GetTiffTagData records this when the image has no capture file; %x gets the tag, so tag 272
// prints as 0x110.
inline constexpr char kTiffTagNoCaptureFile[] = "Cannot read Tiff/Exif tag data for 0x%x: Inconsistent state: CaptureFile is not initialized!"; // tag
// GetCaptureTag (the size and type query) records this one and GetCaptureTagData (the data read)
// the next, so the verb tells which of the two calls found no capture file.
inline constexpr char kGetCaptureTagNoCaptureFile[] = "Cannot get CaptureTag data for 0x%x: Inconsistent state: CaptureFile is not initialized!"; // tag
inline constexpr char kReadCaptureTagNoCaptureFile[] = "Cannot read CaptureTag data for 0x%x: Inconsistent state: CaptureFile is not initialized!"; // tag

// 12 SdkInstanceMissing
inline constexpr char kSdkInstanceNull[] = "The SDK instance is null";

// 13 ProcessingFailed
inline constexpr char kBlackClampUnavailable[] = "Failed to get the black clamp table from image container file";
inline constexpr char kUnsupportedSensor[] = "Unsupported sensor";
inline constexpr char kWhiteBalancePickFailed[] = "The White Balance pick failed";
inline constexpr char kPreviewGeneratorAborted[] = "The Preview generator aborted its processing";
inline constexpr char kRawConversionFailed[] = "The RAW conversion failed";
// Follow the failed run's own text (the conversion's or the pick's).
inline constexpr char kRunNeedsMemory[] = "%s: the run needs %llu bytes of work memory, the processing memory setting (SetProcessingMemoryUsage, %llu bytes) leaves %llu"; // failure, needed, setting, left
// Takes one argument fewer than kRunNeedsMemory, since there is neither a needed amount nor a
// remainder to print; swapping the two texts at a call site would misalign every argument after
// the first.
inline constexpr char kRunNoWorkMemory[] = "%s: the run needs work memory, the processing memory setting (SetProcessingMemoryUsage, %llu bytes) leaves none beyond the engine's caches (%llu bytes)"; // failure, setting, caches
inline constexpr char kNoMemoryForDestination[] = "Not enough memory for destination bitmap";
// RecordEscapedException records this with ProcessingFailed for a std::bad_alloc, so running out
// of memory reaches callers as a processing failure rather than as UnhandledException.
inline constexpr char kAllocationFailed[] = "Failed to allocate memory";

// 14 TagNotFound
inline constexpr char kCaptureTagNotFound[] = "Could not find Capture tag %d (0x%x)"; // tag, tag

// 15 UnsupportedTagType
inline constexpr char kXmpTagTypeInvalid[] = "The XMP meta tag data is neither ASCII nor BYTE Tiff type!";
inline constexpr char kTagNotRational[] = "ImageTag is not a rational type";
inline constexpr char kTagNotString[] = "Cannot not convert to string, for tags that are not string or byte types";
inline constexpr char kUnsupportedTagType[] = "Unsupported tag type";

// 16 TagDataReadFailed
inline constexpr char kTiffTagDataReadFailed[] = "Failed reading Tiff/Exif tag data for 0x%x (%d, ptr: 0x%x), err: %s"; // tag, size, address word, reason
// TiffTagBeyondSource fills the final %s of the read-failure text above with this reason; a read
// that throws fills the same %s with the exception's own text instead.
inline constexpr char kTagDataBeyondSource[] = "the tag claims more bytes than the file holds"; // reason of the above

// 17 PreviewUnavailable
inline constexpr char kPreviewUnreadable[] = "Thumbnail might be missing from Tiff or Exif tags, or bitmap format might not be RGB24, or dimensions might be corrupt";

// 19 NotInitialized
inline constexpr char kBitmapNotRealImage[] = "Bitmap image is not a real image object";
inline constexpr char kRawImageNotReal[] = "Raw image not referencing a real image";
inline constexpr char kImageTagNotInitialized[] = "ImageTag not initialized correctly";

// 20 InvalidXmpValue
inline constexpr char kXmpMetricCalibration[] = "Failed to extract MetricCalibration tag, format might be invalid";
// Each text names the XMP field whose value failed to parse, so one code covers every field while
// the message identifies which one.
inline constexpr char kXmpGpsTimeStamp[] = "Failed to extract Gps TimeStamp, format might be invalid";
inline constexpr char kXmpGpsLatitude[] = "Failed to extract Gps Latitude, format might be invalid";
inline constexpr char kXmpGpsLongitude[] = "Failed to extract Gps Longitude, format might be invalid";
inline constexpr char kXmpGpsAltitude[] = "Failed to extract Gps Altitude, format might be invalid";
inline constexpr char kXmpGpsAltitudeRef[] = "Failed to extract GpsAltitudeRef, format might be invalid";
// Differs from the next text: here the time-scale tag is present but holds an undefined value,
// there it is absent; in both cases UTC cannot be told apart from GPS time.
inline constexpr char kXmpGpsTimeScaleUndefined[] = "The GPS TimeScale tag has undefined value! Cannot determine UTC vs GPS time.";
inline constexpr char kXmpGpsTimeScaleMissing[] = "Failed to extract Gps TimeScale, UTC vs GPS time tag is missing";
inline constexpr char kXmpGpsEventId[] = "Failed to extract GPSEventId, format might be invalid";
inline constexpr char kXmpImuPitch[] = "Failed to extract GPSIMUPitch, format might be invalid";
inline constexpr char kXmpImuRoll[] = "Failed to extract GPSIMURoll, format might be invalid";
inline constexpr char kXmpImuYaw[] = "Failed to extract GPSIMUYaw, format might be invalid";
inline constexpr char kXmpImuYawRef[] = "Failed to extract GPSIMUYawRef, format might be invalid";

// 21 InvalidConfigurationInput (public layer)
inline constexpr char kInputOutOfRange[] = "Input is out of range";
inline constexpr char kJsonSaveErrorPrefix[] = "JSON Save Error: Cannot write file at ";
inline constexpr char kJsonParsingErrorPrefix[] = "JSON Parsing Error: ";
// Opens with the same words as the plain parsing prefix, so a file that cannot be read at all is
// reported under the same heading as one whose contents fail to parse.
inline constexpr char kJsonReadErrorPrefix[] = "JSON Parsing Error: Cannot read file at ";

// 30 CompressionFailed
inline constexpr char kCompressBufferFailed[] = "Failed to compress buffer";

// 31 UnsupportedImageFormat
inline constexpr char kBitmapFormatNotSet[] = "Bitmap Image format not set\n";
// Only 0 (x) and 1 (y) are accepted axis values; any other value is refused with this text.
inline constexpr char kBayerTransformAxis[] = "BayerTransform:: axis must be 0 (x) or 1 (y)";
inline constexpr char kBayerTransformNotBayer[] = "BayerTransform:: input bitmap is not bayer format";
inline constexpr char kBayerGainOffsetDimensions[] = "BayerGainAndOffset:: Input images' dimension do not match";
// Gain and offset bitmaps must both be float; each has its own text, so the message tells which of
// the two was wrong.
inline constexpr char kBayerGainOffsetGainNotFloat[] = "BayerGainAndOffset:: gain bitmap must be float";
inline constexpr char kBayerGainOffsetNotBayer[] = "BayerGainAndOffset:: input bitmap is not bayer format";
inline constexpr char kBayerGainOffsetOffsetNotFloat[] = "BayerGainAndOffset:: offset bitmap must be float";
inline constexpr char kBayerOverwriteReferenceNot16[] = "BayerOverwriteData:: reference bitmap must be 16 bits unsigned";
inline constexpr char kBayerOverwriteNotBayer[] = "BayerOverwriteData:: input bitmap is not bayer format";
inline constexpr char kImageFormatNotSupported[] = "Image format not supported";
inline constexpr char kWaitForBusyIceDeprecated[] = "waitForBusyICE is deprecated and must be false";
inline constexpr char kWaitWhenBusyDeprecated[] = "waitWhenBusy is deprecated and must be false";

// 32 BufferTooSmall
inline constexpr char kHistogramBufferTooSmall[] = "input buffer is not enough for histogram data";

// 33 PipelineBusy
inline constexpr char kPipelineBusy[] = "The Image Processing pipeline is busy, ignoring request\n";

// 35 InvalidArgument
inline constexpr char kImageArgNull[] = "image argument cannot be a null pointer";
// GetPreview records this generic text for a null allocator, while a null output record gets the
// thumbnail-specific text further down.
inline constexpr char kArgNull[] = "argument cannot be a null pointer";
inline constexpr char kBufferArgNull[] = "buffer argument cannot be a null pointer";
inline constexpr char kThumbnailBitmapArgNull[] = "thumbnail bitmap argument cannot be a null pointer";
inline constexpr char kXOffsetArgNull[] = "xOffset argument cannot be a null pointer";
inline constexpr char kYOffsetArgNull[] = "yOffset argument cannot be a null pointer";
inline constexpr char kHistogramRequestTooSmall[] = "Request histogram with insufficient size. Ignored!!";
inline constexpr char kCannotCastImage[] = "Not able to cast image";
inline constexpr char kXmpOutputStringArgNull[] = "xmpOutputString argument cannot be a null pointer";
inline constexpr char kThumbnailArgNull[] = "thumbnail argument cannot be null";
// Both %d conversions take signed ints, so a negative dimension prints with its sign: width -4 and
// height 3 give "-4 x 3".
inline constexpr char kBitmapSizeNegative[] = "Bitmap size cannot be negative: %d x %d"; // width, height
// The %llu takes the row's byte count; a row of 5,000,000,000 bytes is beyond any 32-bit value and
// is reported with that figure.
inline constexpr char kBitmapStrideTooLarge[] = "Bitmap row of %llu bytes does not fit a 32-bit stride"; // row bytes
inline constexpr char kTiffCompressionUnsupported[] = "Tiff compression scheme is not supported";
inline constexpr char kTiffCreateFailed[] = "Unable to create TIFF file\n";
// The %s takes the reason CheckOutputBitmap gives; like the text above, it ends in a newline,
// which is recorded as part of the message.
inline constexpr char kTiffBitmapInvalid[] = "Unable to create TIFF file: %s\n"; // CheckOutputBitmap's reason

// 36 HistogramStageNotIncluded
inline constexpr char kHistogramStageNotIncluded[] = "Histogram stage not not included in processing pipeline";

// Recorded with the code of the call that failed, not a fixed one.
inline constexpr char kRawHistogramRequestFailed[] = "Failed to request raw histogram";
inline constexpr char kRawHistogramRemoveFailed[] = "Failed to remove raw histogram";
// Has no conversion; only the code recorded with it tells why collecting the correction data
// failed, since the text does not say.
inline constexpr char kGeometricCorrectionUnavailable[] = "GeometricCorrection data was not possible to collect";

} // namespace Nv::OstrelC::ErrorText
