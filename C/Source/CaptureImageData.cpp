// The stored data an opened raw image hands to the runs (black-clamp table,
// stored frame data, line offsets) and the decoded-frame road through the
// reader's own decoder.
#include <exception>

#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "container/BlackClamp_SC.h"
#include "container/CaptureFile.h"

namespace Nv::OstrelC {

namespace {

constexpr const char* kUnit = ErrorUnit::kCaptureImage;

// Reads the reader's combined clamp table into table; false when the reader
// refuses. An empty table (no clamp data) is a success with layout 0.
bool ReadClampTable(CaptureFile& file, std::vector<int16_t>& table, unsigned& layout)
{
    layout = 0;
    table.clear();
    const unsigned size = file.GetCombinedClampTableSize(layout);
    if (size == 0) return true;
    table.assign((uint64_t(size) + 1) / 2, 0);
    return file.GetClampTable(table.data(), size, layout);
}

}  // namespace

void CaptureImage::ClearLineReadMarks()
{
    // A DNG's index buffer holds its tile table, which carries no marks.
    if (m_CaptureFile->m_TileTableReady) return;
    unsigned* index = GetLineIndex();
    for (unsigned i = 0; i < kLineIndexEntries; ++i) index[i] &= CaptureFile::kLineOffsetMask;
}

ErrorCode CaptureImage::ReadCompressedImageData()
{
    CaptureFile& file = *m_CaptureFile;
    if (!m_ClampTableRead) {
        bool ok = false;
        try {
            ok = ReadClampTable(file, m_ClampTable, m_ClampLayout);
        } catch (const std::runtime_error&) {
            ok = false;
        }
        if (!ok) {
            m_ClampTable.clear();
            m_ClampLayout = 0;
            return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kBlackClampUnavailable);
        }
        m_ClampTableRead = true;
    }
    if (!m_CompressedData.empty()) return ErrorCode::Success;

    // The line offsets come from the lent index: one entry per row of each
    // frame, which must fit the buffer.
    const uint64_t rows = file.m_FrameHeight;
    const bool second = file.HasSecondFrame();
    const uint64_t entries = rows * (second ? 2 : 1);
    const uint32_t size = file.m_ImageDataSize;
    if (size == 0 || entries > kLineIndexEntries)
        return OSTREL_SDK_ERROR(ErrorCode::ReadFailed, kUnit, "%s", ErrorText::kCompressedDataUnreadable);

    // Whole 32-bit words: the reader fills an unsigned buffer.
    std::vector<uint32_t> data((uint64_t(size) + 3) / 4, 0);
    bool ok = false;
    try {
        ok = file.ReadCompressedData(data.data());
    } catch (const std::runtime_error&) {
        ok = false;
    }
    file.m_CompressedData = nullptr;
    if (!ok) return OSTREL_SDK_ERROR(ErrorCode::ReadFailed, kUnit, "%s", ErrorText::kCompressedDataUnreadable);

    m_CompressedData = std::move(data);
    m_CompressedDataSize = size;
    Nv::IC::CompressedLines& lines = m_CompressedLines;
    lines.m_Data = reinterpret_cast<const unsigned char*>(m_CompressedData.data());
    lines.m_DataSize = size;
    const unsigned mode = file.m_ImageFormat;
    lines.m_CodingMode = (mode == 4 || mode == 7) ? 0 : mode;
    // Entries may carry the reader's read mark; the offset is what lies beneath.
    const unsigned* index = GetLineIndex();
    lines.m_LineOffsets.resize(rows);
    for (uint64_t r = 0; r < rows; ++r) lines.m_LineOffsets[r] = index[r] & CaptureFile::kLineOffsetMask;
    lines.m_SecondLineOffsets.clear();
    if (second) {
        lines.m_SecondLineOffsets.resize(rows);
        for (uint64_t r = 0; r < rows; ++r)
            lines.m_SecondLineOffsets[r] = index[rows + r] & CaptureFile::kLineOffsetMask;
    }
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
        if (flags.ApplyBlackClamp() && !ReadClampTable(file, m_ClampTable, m_ClampLayout)) {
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
        const unsigned short offset =
            flags.OmitClampOffset() ? 0 : static_cast<unsigned short>(file.m_BlackClampOffset & 0xFFFF);
        clamp.SetBlackClampTable(m_ClampTable.empty() ? nullptr : m_ClampTable.data(), m_ClampLayout, offset,
                                 uint64_t(m_ClampTable.size()) * 2);

        // Lines decoded before are marked and would be skipped, leaving the
        // caller's rows unwritten.
        ClearLineReadMarks();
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
    if (uint64_t(pixels) != uint64_t(Width()) * Height())
        return OSTREL_SDK_ERROR(ErrorCode::InvalidBufferSize, kUnit, "%s", ErrorText::kBufferSizeMismatch);
    return ReadImageData(buffer, flags);
}

}  // namespace Nv::OstrelC
