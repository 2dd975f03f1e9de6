// The processing lock as the runs hold it (see ProcessingRun.h).
#include "C/Source/ProcessingRun.h"

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/IceContext.h"
#include "C/Source/SdkError.h"
#include "engine/core/PreviewGenerator.h"

namespace Nv::OstrelC {

namespace {
// Runs in progress; read and written only under processMutex.
int gRunsInProgress = 0;
}  // namespace

ProcessingRun::ProcessingRun(CaptureImage& image) : m_Lock(processMutex), m_Image(image)
{
    if (gRunsInProgress > 0) return;
    ++gRunsInProgress;
    m_Started = true;
    m_Image.MarkRun(true);
}

ProcessingRun::~ProcessingRun()
{
    if (!m_Started) return;
    m_Image.MarkRun(false);
    --gRunsInProgress;
}

bool IsProcessingRunActive()
{
    return gRunsInProgress > 0;
}

ErrorCode RecordPipelineBusy(const char* unit)
{
    return OSTREL_SDK_ERROR(ErrorCode::PipelineBusy, unit, "%s", ErrorText::kPipelineBusy);
}

ErrorCode RecordRunFailed(const IceContext& context, const char* unit, const char* failure)
{
    const Nv::IC::CPreviewGenerator* generator = context.GetPreviewGenerator();
    if (generator != nullptr) {
        // A setting that does not exceed the engine's caches leaves the
        // engine no work arena at all: no road gets far enough to say what
        // it would need, so the text names the bound the setting must pass.
        if (!generator->HasArena())
            return OSTREL_SDK_ERROR(
                ErrorCode::ProcessingFailed, unit, ErrorText::kRunNoWorkMemory, failure,
                static_cast<unsigned long long>(context.GetArenaSize()),
                static_cast<unsigned long long>(Nv::IC::SPreviewGeneratorLayout::kMinimumArenaSize));
        const auto& shortage = generator->GetWorkMemoryShortage();
        if (shortage.needed > shortage.available)
            return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, unit, ErrorText::kRunNeedsMemory, failure,
                                    static_cast<unsigned long long>(shortage.needed),
                                    static_cast<unsigned long long>(context.GetArenaSize()),
                                    static_cast<unsigned long long>(shortage.available));
    }
    return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, unit, "%s", failure);
}

}  // namespace Nv::OstrelC
