// The JP2 writer: boxes, metadata and the write as a whole (the codestream
// is in Jp2WriterEncode.cpp).
#include "C/Source/Jp2Writer.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <openjpeg.h>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/ImageExportCommon.h"
#include "C/Source/SdkError.h"
#include "C/Source/WriterBitmapCheck.h"
#include "C/Source/WriterFreshDatabase.h"
#include "C/Source/WriterMetadataBlocks.h"
#include "metadata/BinaryTiffSerializer.h"
#include "metadata/MetaDataDatabase.h"

namespace Nv::OstrelC {

namespace {

// The 16-byte id of the uuid box that carries the binary TIFF block built in Export.
constexpr unsigned char kExifUuid[16] = {0x05, 0x37, 0xCD, 0xAB, 0x9D, 0x0C, 0x44, 0x31,
                                         0xA7, 0x2A, 0xFA, 0x56, 0x1F, 0x2A, 0x11, 0x3E};
// The 16-byte id of the uuid box that carries the XMP packet, written only when the xmp option is
// set.
constexpr unsigned char kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                        0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

bool WriteBytes(const void* bytes, std::size_t n, std::FILE* file)
{
    // Zero bytes succeed without calling fwrite, so an empty payload whose pointer may be null
    // still passes.
    return n == 0 || std::fwrite(bytes, 1, n, file) == n;
}

bool WriteType(const char (&type)[5], std::FILE* file)
{
    // The literal holds five chars with its terminator; only the four type letters reach the file.
    return WriteBytes(type, 4, file);
}

// A uuid box: length, "uuid", the 16-byte id, the payload. Refused when the
// payload does not fit a 32-bit box length.
bool WriteUuidBox(const unsigned char (&id)[16], const void* payload, std::size_t size, std::FILE* file)
{
    // 8 bytes of length and type, then the 16-byte id.
    constexpr std::size_t kHead = 8 + 16;
    // The largest payload accepted is 4294967295 - 24 bytes, so the length written below cannot
    // wrap.
    if (size > std::numeric_limits<std::uint32_t>::max() - kHead)
        return false;
    // The length counts the header too: a 100-byte payload gives 124.
    return CJp2Writer::WriteInt4(static_cast<unsigned>(kHead + size), file) && WriteType("uuid", file) &&
           WriteBytes(id, sizeof id, file) && WriteBytes(payload, size, file);
}

// Closes the file before reporting, so every failure after the open releases the stream but leaves
// the partial file on disk.
ErrorCode Fail(std::FILE* file, const char* text)
{
    std::fclose(file);
    return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCJp2Writer, "%s", text);
}

} // namespace

// Most significant byte first: 45 becomes 00 00 00 2D.
bool CJp2Writer::WriteInt4(unsigned value, std::FILE* file)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return WriteBytes(bytes, sizeof bytes, file);
}

bool CJp2Writer::WriteInt2(unsigned short value, std::FILE* file)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return WriteBytes(bytes, sizeof bytes, file);
}

// The fixed lengths add up: signature 8 + 4 = 12; ftyp 8 + brand + minor + one compatible brand =
// 20; ihdr 8 + 4 + 4 + 2 + 4 single bytes = 22; colr 8 + 3 bytes + 4 = 15; jp2h 8 + 22 + 15 = 45.
bool CJp2Writer::WriteHeader(BitmapImageRep* image, Jp2Config* options, std::FILE* file)
{
    (void)options;
    static constexpr unsigned char kSignature[4] = {0x0D, 0x0A, 0x87, 0x0A};
    // One component takes the grey value 17, any other count the sRGB value 16.
    const unsigned enumCs = image->samplesPerPixel == 1 ? 17 : 16;
    // The && chain stops at the first refused write; bitsPerSample - 1 stores 7 for 8 bits and 15
    // for 16.
    return
        // Signature box.
        WriteInt4(12, file) && WriteType("jP  ", file) && WriteBytes(kSignature, 4, file) &&
        // File type: brand "jp2 ", minor version 0, compatible "jp2 ".
        WriteInt4(20, file) && WriteType("ftyp", file) && WriteType("jp2 ", file) && WriteInt4(0, file) &&
        WriteType("jp2 ", file) &&
        // Header superbox: image header and colour specification.
        WriteInt4(45, file) && WriteType("jp2h", file) &&
        WriteInt4(22, file) && WriteType("ihdr", file) && WriteInt4(image->height, file) &&
        WriteInt4(image->width, file) && WriteInt2(image->samplesPerPixel, file) &&
        std::fputc(image->bitsPerSample - 1, file) != EOF && std::fputc(7, file) != EOF &&
        std::fputc(1, file) != EOF && std::fputc(0, file) != EOF &&
        WriteInt4(15, file) && WriteType("colr", file) && std::fputc(1, file) != EOF &&
        std::fputc(0, file) != EOF && std::fputc(0, file) != EOF && WriteInt4(enumCs, file);
}

// Validates and checks the bitmap before opening, so refused input leaves no file; then header,
// metadata boxes, the open-ended jp2c box, the codestream and the close, in that order.
ErrorCode CJp2Writer::Export(const char* path, BitmapImageRep* image, void* sourceImage, CMetaDataDatabase* database,
                             Jp2Config* options)
{
    if (!path || !image || !options || !database)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCJp2Writer, ErrorText::kArgNull);
    // Any ErrorCode other than Success tests true and is returned as it stands.
    if (const ErrorCode refused = CheckWriterBitmap(*image, ErrorUnit::kCJp2Writer))
        return refused;
    SampleOrder order;
    // The members set here are what WriteCompressedData reads and re-checks against the bitmap, so
    // this setup must come before the codestream is written.
    GetSampleOrder(image->format, order);
    m_Components = image->samplesPerPixel;
    m_SamplesInMemory = order.samples;
    m_Precision = image->bitsPerSample;
    m_ColorSpace = order.samples == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB;

    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCJp2Writer, ErrorText::kCannotOpenForWriting);
    if (!WriteHeader(image, options, file))
        return Fail(file, ErrorText::kWriteFileFailed);
    // Only a message: the write goes on without the source image.
    if (!sourceImage)
        std::printf("Could not cast capture image\n");

    // Declared outside the try so the block and packet outlive the builders that make them.
    std::vector<std::uint8_t> block;
    std::string packet;
    try {
        // Built with the same database before its root lists are serialized.
        CImageExportCommon common(image, sourceImage, options, database);
        TiffAndExifAndGpsBinaryWriter writer;
        // All four lists go through one writer, so they come out as one binary block.
        for (const char* name : {"tiff", "geotiff", "exif", "gps"})
            WriteRootList(*database, name, writer);
        // An empty block means the EXIF uuid box is left out below.
        block = writer.GetBinaryFormat();
        if (options->xmp)
            packet = BuildXmpPacket(*database, options->xmpPacketMinSize);
    } catch (const std::exception& e) {
        std::printf("JP2 write error: %s\n", e.what());
        return Fail(file, ErrorText::kJpeg2000EncodeFailed);
    }
    if (!block.empty() && !WriteUuidBox(kExifUuid, block.data(), block.size(), file))
        return Fail(file, ErrorText::kWriteFileFailed);
    // With xmp set the box is written even when the packet is empty.
    if (options->xmp && !WriteUuidBox(kXmpUuid, packet.data(), packet.size(), file))
        return Fail(file, ErrorText::kWriteFileFailed);
    // The codestream box runs to the end of the file (length 0).
    if (!WriteInt4(0, file) || !WriteType("jp2c", file))
        return Fail(file, ErrorText::kWriteFileFailed);
    // The codestream follows the jp2c header directly at the file's current position.
    if (!WriteCompressedData(image, options, file))
        return Fail(file, ErrorText::kJpeg2000EncodeFailed);
    // The close writes what the stream still holds: it can fail as well.
    if (std::fclose(file) != 0)
        return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCJp2Writer, ErrorText::kWriteFileFailed);
    return ErrorCode::Success;
}

ErrorCode CJp2Writer::Export(const wchar_t* path, BitmapImageRep* image, void* sourceImage,
                             CMetaDataDatabase* database, Jp2Config* options)
{
    // Checked here so a null wide path reports a null argument instead of reaching the narrow
    // form.
    if (!path)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCJp2Writer, ErrorText::kArgNull);
    // The narrowed path lives until the narrow form has returned.
    const std::string narrow = wchar_to_char(path);
    return Export(narrow.c_str(), image, sourceImage, database, options);
}

// A fresh database, read from the source image, that lives only until the inner Export returns.
ErrorCode CJp2Writer::Export(const char* path, BitmapImageRep* image, void* sourceImage, Jp2Config* options)
{
    FreshDatabase database;
    try {
        database = MakeFreshDatabase(sourceImage);
    } catch (const std::exception& e) {
        // A failure while building the database becomes WriteFailed with the exception's text,
        // before any file is opened.
        return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCJp2Writer, "%s", e.what());
    }
    return Export(path, image, sourceImage, database.get(), options);
}

ErrorCode CJp2Writer::Export(const wchar_t* path, BitmapImageRep* image, void* sourceImage, Jp2Config* options)
{
    if (!path)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCJp2Writer, ErrorText::kArgNull);
    const std::string narrow = wchar_to_char(path);
    return Export(narrow.c_str(), image, sourceImage, options);
}

} // namespace Nv::OstrelC
