// The stored data an opened raw image hands to the runs (black-clamp table,
// stored frame data, line offsets) and the decoded-frame road through the
// reader's own decoder.
#include <exception>

#include "C/Source/CaptureImage.h"
#include "C/Source/CaptureImageStoredLines.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "container/BlackClamp_SC.h"
#include "container/CaptureFile.h"

namespace Nv::OstrelC {

namespace {

// Supplies the stored data the runs take and decodes frames through the reader.
// ReadCompressedImageData reads the black-clamp table and the stored lines once each and keeps
// them. ReadImageData rebuilds the table on every call, fills a BlackClamp_SC from the reader's
// frame information and lends it to the reader only for one ReadFrame call. Because ReadImageData
// clears the kept table, the next ReadCompressedImageData reads it again. Process checks its
// arguments under processMutex and forwards to ReadImageData.
constexpr const char* kUnit = ErrorUnit::kCaptureImage;

}  // namespace

void CaptureImage::ClearLineReadMarks()
{
    // A DNG's index buffer holds its tile table, which carries no marks.
    if (m_CaptureFile->m_TileTableReady) return;
    // Clears the marks across both frames' entries, 2 * 10760 words.
    m_CaptureFile->ClearReadMarks(kLineIndexEntries);
}

ErrorCode CaptureImage::ReadCompressedImageData()
{
    CaptureFile& file = *m_CaptureFile;
    // A refused table leaves the flag false, so the next call tries the table again before
    // touching the stored lines.
    if (!m_ClampTableRead) {
        if (!ReadCombinedClampTable(file, m_ClampTable, m_ClampLayout))
            return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kBlackClampUnavailable);
        m_ClampTableRead = true;
    }
    // Data loaded before is kept; only the table is read again after ReadImageData has reset it.
    if (!m_CompressedData.empty()) return ErrorCode::Success;

    switch (LoadStoredLines(file, m_CompressedData, m_CompressedLines)) {
    case StoredLinesResult::Ok: break;
    case StoredLinesResult::Unsupported:
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kRawConversionFailed);
    case StoredLinesResult::Unreadable:
        // Emptying the data lets HasCompressedData report false and a later call load again.
        m_CompressedData.clear();
        return OSTREL_SDK_ERROR(ErrorCode::ReadFailed, kUnit, "%s", ErrorText::kCompressedDataUnreadable);
    }
    // The size changes only on a successful load.
    m_CompressedDataSize = m_CompressedLines.m_DataSize;
    return ErrorCode::Success;
}

ErrorCode CaptureImage::ReadImageData(unsigned short* buffer, const ProcessingFlags& flags)
{
    CaptureFile& file = *m_CaptureFile;
    m_ClampTable.clear();
    m_ClampLayout = 0;
    m_ClampTableRead = false;  // the runs read their own table again

    bool ok = false;
    try {
        if (flags.ApplyBlackClamp() && !ReadCombinedClampTable(file, m_ClampTable, m_ClampLayout)) {
            // A table the reader refuses is not applied.
            m_ClampTable.clear();
            m_ClampLayout = 0;
        }
        BlackClamp_SC clamp;
        clamp.m_nFrameWidth = file.m_FrameWidth;
        clamp.m_nFrameHeight = file.m_FrameHeight;
        clamp.m_nHSplit = file.m_HorizontalSplitPos;
        clamp.m_nVSplit = file.m_VerticalSplitPos;
        clamp.m_nActiveLeft = file.m_ActiveLeft;
        clamp.m_nActiveTop = file.m_ActiveTop;
        clamp.m_nActiveWidth = file.m_ActiveWidth;
        clamp.m_nActiveHeight = file.m_ActiveHeight;
        // Only the low 16 bits of the reader's offset are used, or 0 when the flags omit it.
        const unsigned short offset =
            flags.OmitClampOffset() ? 0 : static_cast<unsigned short>(file.m_BlackClampOffset & 0xFFFF);
        // The length is in bytes, two per entry; e.g. 100 entries give 200.
        clamp.SetBlackClampTable(m_ClampTable.empty() ? nullptr : m_ClampTable.data(), m_ClampLayout, offset,
                                 uint64_t(m_ClampTable.size()) * 2);

        // Lines decoded before are marked and would be skipped, leaving the
        // caller's rows unwritten.
        ClearLineReadMarks();
        // clamp lives on this stack frame, so the reader's pointer to it is cleared after
        // ReadFrame and in the handler alike.
        file.m_StaticCalibration = &clamp;
        ok = file.ReadFrame(reinterpret_cast<unsigned*>(buffer));
        file.m_StaticCalibration = nullptr;
    } catch (const std::runtime_error&) {
        file.m_StaticCalibration = nullptr;
        ok = false;
    }
    if (!ok) return OSTREL_SDK_ERROR(ErrorCode::ReadFailed, kUnit, "%s", ErrorText::kReadFrameFailed);
    return ErrorCode::Success;
}

ErrorCode CaptureImage::Process(unsigned short* buffer, unsigned pixels, const ProcessingFlags& flags)
{
    std::lock_guard<std::recursive_mutex> lock(processMutex);
    if (buffer == nullptr)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, "%s", ErrorText::kBufferArgNull);
    // A 64-bit product keeps a large frame from wrapping; e.g. 65536 x 65536 would be 0 in 32 bits
    // and match pixels 0.
    if (uint64_t(pixels) != uint64_t(Width()) * Height())
        return OSTREL_SDK_ERROR(ErrorCode::InvalidBufferSize, kUnit, "%s", ErrorText::kBufferSizeMismatch);
    return ReadImageData(buffer, flags);
}

}  // namespace Nv::OstrelC
