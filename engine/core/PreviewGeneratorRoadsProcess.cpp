// The processing road: a decoded Bayer frame to the output image and the
// warning mask, and the chain run at the scale the proxy path allows.
//
// Only reductions to half size or less take the decimated proxy path;
// every other scale runs the chain at 1 and leaves the size to the final
// resampling. The resampled output and output mask go into the work arena
// where they touch neither the run's result (which lies in one of the
// run's float buffers) nor its mask, both read by the resampling, unless
// the caller gives the output a block of its own.
#include "engine/core/GeometryModelMath.h"
#include "engine/core/ImgOpResampling.h"
#include "engine/core/PreviewGenerator.h"
#include "engine/core/RawProcessor.h"
#include "engine/core/RawProcessorLayout.h"
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/RawImageRep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

namespace Nv::IC {

float CPreviewGenerator::ProcessBuffer(CImageBuffer* input, CImageBuffer* output, CImageBuffer* mask,
                                       CImageBuffer* green, Settings* settings, ThreadPool& pool, bool* abort,
                                       CPyramidCacheItem* pyramid, unsigned char* arena, unsigned long arenaSize,
                                       SRegion& region, bool* finished) {
    const float s = settings->mScale;
    const bool runAtOne = (s > 0.5f && s < 0.999f) || s > 1.001f;
    if (runAtOne) settings->mScale = 1.0f;
    CRawProcessor processor(arena, arenaSize, mWriteImage);
    const bool done = processor.Run(input, output, mask, green, &mScratch, settings, pool, abort, pyramid);
    if (finished != nullptr) *finished = done;
    if (processor.GetNeededBytes() != 0) mWorkMemoryShortage = {processor.GetNeededBytes(), uint64_t(arenaSize)};
    region = processor.GetResultRegion();
    if (runAtOne) {
        settings->mScale = s;
        return 1.0f;
    }
    return float(processor.GetResultScale());
}

namespace {

// A view of `rows` x `columns` Bayer samples of the frame from (top, left).
CImageBuffer FrameWindow(const CImageBuffer& frame, int32_t top, int32_t left, int32_t columns, int32_t rows) {
    CImageBuffer view;
    unsigned char* start = frame.GetDataPtr() + int64_t(top) * frame.GetStride() + int64_t(left) * 2;
    view.SetReference(columns, rows, ePixelFormat_Bayer16, frame.GetStride(), start, false);
    return view;
}

// A view on `data` of width x height pixels without padding or row alignment.
void PlainView(CImageBuffer& image, EPixelFormat format, int32_t width, int32_t height, unsigned char* data) {
    if (!image.IsReference() && image.GetDataPtr() != nullptr) image.Reset();
    const int32_t stride = width * CImageBuffer::GetPixelByteSize(format);
    image.SetReference(width, height, format, stride, data, false);
    image.SetTotalByteSize(int64_t(stride) * height);
}

// The part of the work arena the runs may use: all of it, or when the
// decoded frame itself lies in the work arena, what follows the frame, so
// that no run writes over the samples it reads.
struct SRunArena {
    unsigned char* data = nullptr;
    uint64_t size = 0;
};
SRunArena RunArena(const CImageBuffer& frame, unsigned char* work, uint64_t workSize) {
    const unsigned char* data = frame.GetDataPtr();
    if (data < work || data >= work + workSize) return SRunArena{work, workSize};
    const uint64_t frameBytes = ImageExtent(frame);
    const uint64_t used = uint64_t(CImageBuffer::alignToSize(int64_t(data - work) + int64_t(frameBytes), 256));
    if (used >= workSize) return SRunArena{nullptr, 0};
    return SRunArena{work + used, workSize - used};
}

// Where `bytes` of resampled output and mask go in the run's arena: the
// first place right behind the run's mask or right behind its result that
// overlaps neither of them (the resampling reads both while it writes; at
// scale 1 it copies rows, which must not overlap) and ends inside the
// arena. Null when there is none.
unsigned char* FinalBlock(const SRunArena& arena, const CImageBuffer& result, const CImageBuffer& runMask,
                          uint64_t bytes) {
    unsigned char* candidates[2] = {runMask.GetDataPtr() + ImageExtent(runMask),
                                    result.GetDataPtr() + ImageExtent(result)};
    if (candidates[1] < candidates[0]) std::swap(candidates[0], candidates[1]);
    const unsigned char* const end = arena.data + arena.size;
    for (unsigned char* at : candidates) {
        if (at < arena.data || at > end || bytes > uint64_t(end - at)) continue;
        if (!SharesBytes(at, bytes, result) && !SharesBytes(at, bytes, runMask)) return at;
    }
    return nullptr;
}

}  // namespace

bool CPreviewGenerator::ProcessBayerBuffer(CImageBuffer* bayer, CImageBuffer* out, CImageBuffer* mask,
                                           Settings* settings, ThreadPool& pool, bool* abort,
                                           const OutputBlockHook& outputBlock) {
    const int64_t start = CRawProcessor::GetTimeMs();
    mWorkMemoryShortage = {};
    if (!mRawImageRep || bayer == nullptr || bayer->GetDataPtr() == nullptr || out == nullptr ||
        mask == nullptr || settings == nullptr || abort == nullptr) {
        std::printf("ProcessBayerBuffer: no capture, decoded frame, output images, settings or abort flag\n");
        return false;
    }
    if (mWorkArena == nullptr || mWorkArenaSize == 0) {
        std::printf("ProcessBayerBuffer: no work arena\n");
        return false;
    }
    SettingsToSettings(*settings);
    if (!ValidateSettings(settings)) return false;
    const SRunArena arena = RunArena(*bayer, mWorkArena, mWorkArenaSize);
    if (arena.data == nullptr) {
        std::printf("ProcessBayerBuffer: no room in the work arena behind the decoded frame\n");
        return false;
    }

    const int32_t activeLeft = int32_t(mRawImageRep->GetActiveOffsetLeft());
    const int32_t activeTop = int32_t(mRawImageRep->GetActiveOffsetTop());
    const int32_t activeWidth = int32_t(mRawImageRep->GetActiveWidth());
    const int32_t activeHeight = int32_t(mRawImageRep->GetActiveHeight());
    SRegion source = settings->mSourceRegion;
    source.top += activeTop;
    source.left += activeLeft;

    CImageBuffer green;
    CImageBuffer* focusGreen = settings->mFocusThreshold > 0 ? &green : nullptr;

    if (settings->mBlackClamp) {
        std::printf("Do black clamp\n");
        LineTable table = GetRequiredLinesTable(source, settings->mScale, false);
        DecodeImageData decoder;
        decoder.Calibrate(bayer, mRawImageRep, pool, mFastCalibration, table, nullptr, nullptr);
    }

    // Clarity and the recoveries cannot run without the pyramid.
    const bool needPyramid = NeedPyramidCache(settings);
    CPyramidCacheItem* pyramid =
        FetchingCache(bayer, settings, pool, abort, arena.data, (unsigned long)arena.size);
    if (needPyramid && pyramid == nullptr) {
        std::printf("ProcessBayerBuffer: the pyramid could not be built\n");
        return false;
    }

    // The proxy path reads only the source region; the full path may read
    // the whole active area around it for its filters' padding.
    CImageBuffer input = settings->mScale <= 0.5f
                             ? FrameWindow(*bayer, source.top, source.left, settings->mSourceRegion.width,
                                           settings->mSourceRegion.height)
                             : FrameWindow(*bayer, activeTop, activeLeft, activeWidth, activeHeight);
    ComputeRawHistogram(&input, settings, pool, abort);

    CImageBuffer result, runMask;
    SRegion resultRegion{};
    bool finished = false;
    mLastScale = ProcessBuffer(&input, &result, &runMask, focusGreen, settings, pool, abort, pyramid, arena.data,
                               (unsigned long)arena.size, resultRegion, &finished);
    // The flag is a plain byte that another thread may set while the run goes on.
    if (std::atomic_ref<bool>(*abort).load(std::memory_order_relaxed)) {
        std::printf("ProcessBayerBuffer: aborted\n");
        return false;
    }
    if (result.GetDataPtr() == nullptr || runMask.GetDataPtr() == nullptr) {
        std::printf("ProcessBayerBuffer: the processing run was refused\n");
        return false;
    }
    if (!finished) {
        std::printf("ProcessBayerBuffer: the processing run could not finish\n");
        return false;
    }
    if (settings->mCacheBuildingRun) {
        if (!out->IsReference() && out->GetDataPtr() != nullptr) out->Reset();
        out->SetReference(&result, true);
        return true;
    }

    CImgOpResampling resampling(&mResampler, settings);
    const double r = mResampler.GetScaleView();
    const SRegion& crop = settings->mGeometry.mCrop;
    using GeometryDetail::TruncToInt;
    const SRegion destination{TruncToInt(std::floor(float(double(crop.top) * r))),
                              TruncToInt(std::floor(float(double(crop.left) * r))),
                              TruncToInt(std::ceil(float(double(crop.width) * r))),
                              TruncToInt(std::ceil(float(double(crop.height) * r)))};
    mResampler.SetScaleRaw(mLastScale);

    // An empty region (a flat recipe's default is 0 x 0) needs no memory:
    // it is no shortage of the arena, and the line says what it is.
    if (destination.width <= 0 || destination.height <= 0) {
        std::printf("ProcessBayerBuffer: the output region is empty (%dx%d)\n", int(destination.width),
                    int(destination.height));
        return false;
    }

    // The output and its mask go where the run's working images were,
    // clear of the run's result and mask. An output the caller places
    // elsewhere keeps its room here all the same: the work arena stays the
    // limit of what a run may produce.
    const EPixelFormat format = result.GetPixelFormat();
    const int64_t outBytes = int64_t(destination.width) * destination.height * result.GetPixelByteSize();
    const int64_t maskBytes = int64_t(destination.width) * destination.height;
    unsigned char* const behind = FinalBlock(arena, result, runMask, uint64_t(outBytes + maskBytes));
    if (behind == nullptr) {
        // Behind the later of the run's result and mask the block overlaps
        // neither: only the arena's end can stop it there.
        const unsigned char* later =
            std::max(runMask.GetDataPtr() + ImageExtent(runMask), result.GetDataPtr() + ImageExtent(result));
        if (later >= arena.data)
            mWorkMemoryShortage = {uint64_t(later - arena.data) + uint64_t(outBytes + maskBytes), arena.size};
        std::printf("ProcessBayerBuffer: output %dx%d does not fit the work arena\n", int(destination.width),
                    int(destination.height));
        return false;
    }
    unsigned char* outData = behind;
    unsigned char* const maskData = behind + outBytes;
    if (outputBlock) {
        // The caller's memory is asked for only once nothing but the
        // resampling is left that could fail.
        mResampler.UpdateGeo();
        if (mResampler.CorrectionTableMissing()) {
            std::printf("ProcessBayerBuffer: no distortion table for the lens correction\n");
            return false;
        }
        outData = outputBlock(destination.width, destination.height, format);
        if (outData == nullptr) {
            std::printf("ProcessBayerBuffer: no memory for the output\n");
            return false;
        }
    }
    PlainView(*out, format, destination.width, destination.height, outData);
    PlainView(*mask, runMask.GetPixelFormat(), destination.width, destination.height, maskData);

    SThreadLocalData data;
    data.mSourceRegion = resultRegion;
    data.mOutputRegion = destination;
    data.mMaskSource = &runMask;
    data.mMaskDestination = mask;
    data.mGrid = settings->mDebugGrid > 0.5f;
    if (!resampling.Run_tiled(&result, out, &data, pool)) {
        std::printf("ProcessBayerBuffer: the output could not be resampled\n");
        return false;
    }

    std::printf("ProcessPreview : %i ms \n", int(CRawProcessor::GetTimeMs() - start));
    return true;
}

}  // namespace Nv::IC
