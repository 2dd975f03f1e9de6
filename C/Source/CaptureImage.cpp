// Opening a raw image: the line-index buffer lent to the reader, the byte
// source over a file or the caller's block, attaching, source ids; and the
// size queries.
#include "C/Source/CaptureImage.h"

#include "container/CaptureFile.h"
#include "runtime/DataAccessor.h"
#include "runtime/FileAccessor.h"
#include "runtime/MemoryAccessor.h"

namespace Nv::OstrelC {

std::recursive_mutex processMutex;
std::atomic<uint32_t> globalUniqueId{0};

CaptureImage::CaptureImage(ThreadPool* pool)
    : m_LineIndex(new uint64_t[kLineIndexWords]()),
      m_CaptureFile(std::make_unique<CaptureFile>(pool)),
      m_CalibrationBuffer(new unsigned char[kCalibrationBufferSize])
{
    // Two ids at once, so that images made on two threads never share one.
    const uint32_t base = globalUniqueId.fetch_add(2);
    m_SourceIds[0] = base + 1;
    m_SourceIds[1] = base + 2;
    m_CaptureFile->m_LineIndex = GetLineIndex();
}

CaptureImage::CaptureImage(ThreadPool* pool, const unsigned char* data, unsigned size) : CaptureImage(pool)
{
    // The accessor never writes through the block.
    m_Source = std::make_unique<MemoryAccessor>(const_cast<unsigned char*>(data), size);
    if (!m_Source) throw "failed to create memory accessor";
    Attach("failed to attach memory accessor to CaptureFile");
}

CaptureImage::CaptureImage(ThreadPool* pool, std::string path) : CaptureImage(pool)
{
    m_Source = std::make_unique<FileAccessor>(path, false);
    if (!m_Source) throw "failed to create file accessor";
    Attach("failed to attach file accessor to CaptureFile");
}

CaptureImage::CaptureImage(ThreadPool* pool, std::wstring path) : CaptureImage(pool)
{
    m_Source = std::make_unique<FileAccessor>(path, false);
    if (!m_Source) throw "failed to create file accessor";
    Attach("failed to attach file accessor to CaptureFile");
}

CaptureImage::~CaptureImage()
{
    // The reader refers to the source and the index buffer: it goes first.
    m_CaptureFile.reset();
    m_Source.reset();
}

void CaptureImage::Attach(const char* attachFailed)
{
    m_LineIndex[0] = 0x200000001ull;
    if (!m_CaptureFile->Attach(m_Source.get(), true)) throw attachFailed;
}

unsigned CaptureImage::Width() const { return m_CaptureFile->m_FrameWidth; }
unsigned CaptureImage::Height() const { return m_CaptureFile->m_FrameHeight; }
unsigned CaptureImage::ActiveXOffset() const { return m_CaptureFile->m_ActiveLeft; }
unsigned CaptureImage::ActiveYOffset() const { return m_CaptureFile->m_ActiveTop; }
unsigned CaptureImage::IceImageWidth() const { return m_CaptureFile->m_ActiveWidth; }
unsigned CaptureImage::IceImageHeight() const { return m_CaptureFile->m_ActiveHeight; }
unsigned CaptureImage::PreviewWidth() const { return m_CaptureFile->m_PreviewWidth; }
unsigned CaptureImage::PreviewHeight() const { return m_CaptureFile->m_PreviewHeight; }
int CaptureImage::Orientation() const { return m_CaptureFile->m_OrientationDegrees; }

ErrorCode CaptureImage::AbortIceProcessing()
{
    std::atomic_ref<bool>(m_Abort).store(true);
    return ErrorCode::Success;
}

}  // namespace Nv::OstrelC
