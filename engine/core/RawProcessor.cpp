// CRawProcessor: construction, argument refusals, the budget check and the
// operation loop of a chain run.
#include "engine/core/RawProcessor.h"

#include "engine/core/ChainRunnerBands.h"
#include "engine/core/GeometryModelMath.h"
#include "engine/core/RawProcessorLayout.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Settings.h"
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace Nv::IC {

namespace {

// The loop compares each operation's GetName() against these three names: the proxy gets a
// destination view whose origin is the output area and may trigger the pyramid build, while
// clarity and tone mapping get their pyramid images wired before they run.
constexpr const char* kProxyName = "CreateBaseProxy";
constexpr const char* kClarityName = "Clarity2012";
constexpr const char* kToneMappingName = "LocalToneMappingV8";

// The flag is a plain byte that another thread may set while the run goes on.
bool Aborted(bool* abort) { return std::atomic_ref<bool>(*abort).load(std::memory_order_relaxed); }

// The product is taken in float, rounded up, then truncated to int. For example, factor 0.125,
// scale 0.5 and size 6000 give exactly 375, while size 6001 gives 375.06, which rounds up to 376.
int32_t CeilScaled(double factor, float scale, float size) {
    return GeometryDetail::TruncToInt(std::ceil(float(factor) * scale * size));
}

// A null image never matches, so a missing proxy or level is reported as a size error.
bool HasSize(const CImageBuffer* image, int32_t width, int32_t height) {
    return image != nullptr && image->GetInnerWidth() == width && image->GetInnerHeight() == height;
}

// Clarity reads the pyramid's RGB proxy at one eighth of the processed size.
// False when there is no pyramid item to wire.
bool WireClarityPyramid(Settings& settings, CPyramidCacheItem* pyramid) {
    // Returning false makes the operation loop mark the run failed and stop before the operation
    // runs.
    if (pyramid == nullptr) {
        std::printf("missing cacheitem");
        return false;
    }
    CImageBuffer* proxy = pyramid->GetProxy();
    // Clarity uses slot 0; tone mapping uses slots 1 to 3. A run holding both operations therefore
    // keeps both sets wired at once.
    settings.mPyramidImages[0] = proxy;
    const float s = settings.mScale;
    // A size mismatch is only printed: the proxy stays wired and the function still reports
    // success.
    if (!HasSize(proxy, CeilScaled(0.125, s, settings.mGeometry.mRawWidth),
                 CeilScaled(0.125, s, settings.mGeometry.mRawHeight)))
        std::printf("Pyramid size error\n");
    return true;
}

// Local tone mapping reads the three log-luma levels, the first at half the
// processed size. False when there is no pyramid item to wire.
bool WireToneMappingPyramid(Settings& settings, CPyramidCacheItem* pyramid) {
    if (pyramid == nullptr) {
        std::printf("missing cacheitem");
        return false;
    }
    // Levels 0, 1 and 2 go to slots 1, 2 and 3, leaving slot 0 to clarity's proxy.
    for (int k = 0; k < 3; ++k) settings.mPyramidImages[1 + k] = pyramid->GetLevel(k);
    const float s = settings.mScale;
    // Only level 0 is checked, against half the processed size. For example, scale 0.25 and a raw
    // width of 6000 expect ceil(0.5 × 0.25 × 6000) = 750 columns.
    if (!HasSize(pyramid->GetLevel(0), CeilScaled(0.5, s, settings.mGeometry.mRawWidth),
                 CeilScaled(0.5, s, settings.mGeometry.mRawHeight)))
        std::printf("Pyramid size error\n");
    return true;
}

// The run lends the pyramid's images to the caller's settings only while it
// goes on: a reused record must never carry one run's images into the next.
class PyramidSlotsReset {
public:
    // Each Run overload holds one of these as its first local, so the slots are cleared on every
    // return path, including refusals before anything was wired.
    explicit PyramidSlotsReset(Settings* settings) : mSettings(settings) {}
    // Every slot is cleared, whether or not this run wired it.
    ~PyramidSlotsReset() {
        if (mSettings != nullptr)
            for (CImageBuffer*& slot : mSettings->mPyramidImages) slot = nullptr;
    }
    // Copying is disabled so that exactly one object owns the clearing.
    PyramidSlotsReset(const PyramidSlotsReset&) = delete;
    PyramidSlotsReset& operator=(const PyramidSlotsReset&) = delete;

private:
    Settings* mSettings;
};

// A view of `base` for one task: base's inner width, `rows` rows from `first`
// rows below base's inner top.
void TaskView(CImageBuffer& view, const CImageBuffer& base, int32_t width, int32_t first, int32_t rows) {
    // For example, with a base inner top of 8, first = 100 and rows = 50, the view covers base
    // rows 108 to 157 at base's inner left.
    view.SetReference(&base, true);
    const SRegion inner = base.GetInnerRegion();
    view.SetInnerRegion(SRegion{inner.top + first, inner.left, width, rows});
}

// A view whose origin is base's inner top-left (no padding around it).
void PlainView(CImageBuffer& view, const CImageBuffer& base) {
    // The view's (0, 0) is base's inner top-left corner. It is built from base's stride and format
    // but does not own the memory.
    view.SetReference(base.GetInnerWidth(), base.GetInnerHeight(), base.GetPixelFormat(), base.GetStride(),
                      base.GetInnerTopLeft(), false);
}

void RetypeKeepingGeometry(CImageBuffer& image, EPixelFormat format) {
    // A buffer that already has the format is left untouched, inner region included.
    if (image.GetPixelFormat() != format) image.SetPixelFormat(format, 0, 0, 0);
}

// Timings are collected during the loop and printed only after it, so printing does not add to any
// operation's time.
struct OperationTime {
    std::string name;
    int64_t ms;
};

}  // namespace

// The default writer returns -1 for every call; each operation receives the writer through
// writeImage at the start of its step.
CRawProcessor::CRawProcessor() : mImageWriter([](CImageBuffer&, const std::string&) { return -1; }) {}

// No check happens here: Refuses tests the arena for null and for 4-byte alignment at the start of
// each run.
CRawProcessor::CRawProcessor(void* arena, unsigned long size)
    : mArena(static_cast<unsigned char*>(arena)), mArenaSize(size),
      mImageWriter([](CImageBuffer&, const std::string&) { return -1; }) {}

CRawProcessor::CRawProcessor(void* arena, unsigned long size, const ImageWriter& writer)
    : mArena(static_cast<unsigned char*>(arena)), mArenaSize(size), mImageWriter(writer) {}

CRawProcessor::~CRawProcessor() = default;

// Wall-clock milliseconds since the epoch, used here only for differences between two readings.
int64_t CRawProcessor::GetTimeMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The checks run in a fixed order and only the first failing reason is printed. The abort pointer
// is checked here because Aborted dereferences it without a check of its own.
bool CRawProcessor::Refuses(const CImageBuffer* input, const CImageBuffer* output, const Settings* settings,
                            const bool* abort) const {
    const char* reason = nullptr;
    if (mArena == nullptr)
        reason = "Alloc error";
    else if (abort == nullptr)
        reason = "pAbort error";
    else if ((reinterpret_cast<uintptr_t>(mArena) & 3u) != 0)
        reason = "Memory not 4-byte aligned";
    else if (settings == nullptr)
        reason = "Settings error";
    else if (input == nullptr || output == nullptr)
        reason = "Image error";
    if (reason != nullptr) std::printf("Nv::IC::CRawProcessor::Run:: %s\n", reason);
    return reason != nullptr;
}

// mNeededBytes is cleared first, so after a refusal it reads 0 rather than a previous run's
// shortage.
bool CRawProcessor::Run(CImageBuffer* input, CImageBuffer* output, CImageBuffer* mask, CImageBuffer* green,
                        CImageBuffer* extra, Settings* settings, ThreadPool& pool, bool* abort,
                        CPyramidCacheItem* pyramid) {
    const int64_t start = GetTimeMs();
    const PyramidSlotsReset reset(settings);
    mNeededBytes = 0;
    if (Refuses(input, output, settings, abort)) return false;
    COperationChain chain(settings, input);
    return RunChecked(chain, input, output, mask, green, extra, settings, pool, abort, pyramid, start);
}

// Same as the overload above, but it uses the caller's chain instead of building one from the
// settings and the input.
bool CRawProcessor::Run(COperationChain& chain, CImageBuffer* input, CImageBuffer* output, CImageBuffer* mask,
                        CImageBuffer* green, CImageBuffer* extra, Settings* settings, ThreadPool& pool, bool* abort,
                        CPyramidCacheItem* pyramid) {
    const int64_t start = GetTimeMs();
    const PyramidSlotsReset reset(settings);
    mNeededBytes = 0;
    if (Refuses(input, output, settings, abort)) return false;
    return RunChecked(chain, input, output, mask, green, extra, settings, pool, abort, pyramid, start);
}

bool CRawProcessor::RunChecked(COperationChain& chain, CImageBuffer* input, CImageBuffer* output, CImageBuffer* mask,
                               CImageBuffer* green, CImageBuffer* extra, Settings* settings, ThreadPool& pool,
                               bool* abort, CPyramidCacheItem* pyramid, int64_t start) {
    const int n = chain.Size();
    // callersOutput is only ever true when output is a different image from input; the layout plan
    // takes it into account when deciding what to carve from the arena.
    const bool callersOutput = output != input && IsCallersBlock(*output, mArena, mArenaSize);
    const SRunLayout layout = PlanRunLayout(chain, *input, output, callersOutput, mask, green, *settings);
    if (n == 0 || layout.width <= 0 || layout.height <= 0) {
        std::printf("Nv::IC::CRawProcessor::Run:: Empty output region\n");
        return false;
    }
    // The budget is checked before any image is bound. A caller can read mNeededBytes, grow the
    // arena and retry.
    if (layout.used > mArenaSize) {
        mNeededBytes = layout.used;
        std::printf("Nv::IC::CRawProcessor::Run:: Out of memory: %zu  %zu\n", size_t(layout.used), size_t(mArenaSize));
        return false;
    }
    std::printf("Nv::IC::CRawProcessor::Run:: Memused: %zu  %zu\n", size_t(layout.used), size_t(mArenaSize));
    // Images used in place must hold the run's padded layout: the operations
    // address them at the working buffers' coordinates.
    if (mask != nullptr && !layout.carveMask &&
        (mask->GetPixelFormat() != ePixelFormat_Gray8 || !HoldsLayout(*mask, ePixelFormat_Gray8, layout))) {
        std::printf("Nv::IC::CRawProcessor::Run:: Mask does not hold the output\n");
        return false;
    }
    if (output == input && !HoldsLayout(*input, layout.outputFormat, layout)) {
        std::printf("Nv::IC::CRawProcessor::Run:: Input does not hold the output\n");
        return false;
    }
    if (callersOutput && !HoldsLayout(*output, layout.outputFormat, layout)) {
        std::printf("Nv::IC::CRawProcessor::Run:: Output block does not hold the output\n");
        return false;
    }
    // The caller's block is written while the operations read the input and
    // the other images: a block that shares bytes with one of them is refused.
    if (callersOutput) {
        const unsigned char* block = output->GetDataPtr();
        const uint64_t bytes = ImageExtent(*output);
        for (const CImageBuffer* read : {input, mask, green, extra})
            if (read != nullptr && SharesBytes(block, bytes, *read)) {
                std::printf("Nv::IC::CRawProcessor::Run:: Output block overlaps an image the run reads\n");
                return false;
            }
    }
    // When the layout carves the output, or when a green image is given, that image must have no
    // data or be a reference; an image with its own data is refused before BindRunLayout binds
    // them.
    if ((layout.carveOutput && output->GetDataPtr() != nullptr && !output->IsReference()) ||
        (green != nullptr && green->GetDataPtr() != nullptr && !green->IsReference())) {
        std::printf("Nv::IC::CRawProcessor::Run:: Image owns its memory\n");
        return false;
    }

    CImageBuffer buffers[2];
    BindRunLayout(layout, mArena, output, mask, green, buffers);
    const uint64_t used = layout.used;
    // This cannot underflow because used ≤ mArenaSize was checked above. Task scratch and the
    // pyramid build both start at mArena + used.
    const uint64_t freeBytes = mArenaSize - used;
    const int32_t P = layout.padding;

    // A pool reporting zero threads still yields one task.
    const unsigned T = std::max(pool.GetNumberOfThreads(), 1u);
    CImageBuffer inputView, maskView;
    inputView.SetReference(input, true);
    if (mask != nullptr) maskView.SetReference(mask, true);

    // Per-task records, made once for the run and reused by every operation.
    std::vector<CImageBuffer> sourceViews(T), destinationViews(T);
    std::vector<SRegion> taskRegions(T);
    // These vectors are indexed by task number, so the band plan must never give more than T
    // tasks. The optional lets each operation emplace fresh parameters into a reused slot.
    std::vector<std::optional<ProcessParameters>> parameters(T);
    std::vector<OperationTime> times;
    times.reserve(size_t(n));
    int64_t pyramidMs = 0;

    // Ping-pong between the two working buffers: the input view is read first, and a
    // single-operation chain writes straight to the output.
    CImageBuffer* source = &inputView;
    CImageBuffer* destination = n == 1 ? output : &buffers[1];
    int p = 0;
    bool lastWroteInSource = false;
    bool failed = false;

    // The abort flag is polled once before each operation and again before each task is queued.
    for (int i = 0; i < n && !failed && !Aborted(abort); ++i) {
        const std::shared_ptr<CImageOperationBase> operation = chain.Get(i);
        operation->writeImage = mImageWriter;
        const std::string name = operation->GetName();
        const bool isProxy = name == kProxyName;

        // Wiring time counts toward the pyramid total, not toward the operation's own time.
        if (name == kClarityName || name == kToneMappingName) {
            const int64_t t0 = GetTimeMs();
            const bool wired = name == kClarityName ? WireClarityPyramid(*settings, pyramid)
                                                    : WireToneMappingPyramid(*settings, pyramid);
            pyramidMs += GetTimeMs() - t0;
            // Without its pyramid the operation cannot compute its result.
            if (!wired) {
                failed = true;
                break;
            }
        }

        const int64_t operationStart = GetTimeMs();
        RetypeKeepingGeometry(*destination, operation->GetOutputFormat());
        // The proxy uses the chain's proxy region; every other operation uses its absolute region
        // for step i.
        const SRegion abs = isProxy ? chain.GetProxyRegion() : chain.GetAbsROI(i);

        // The proxy writes the output area at (P, P) of its destination
        // through a view whose origin is that area's corner (its tile
        // offsets are output coordinates); the overlay mask is seen the same
        // way, so clip marks land under their pixels.
        CImageBuffer proxyDestination, proxyMask;
        CImageBuffer* taskDestinationBase = destination;
        CImageBuffer* taskMaskBase = &maskView;
        if (isProxy) {
            // Setting the destination's inner region to (P, P) before taking PlainView is what
            // makes the proxy's output coordinates land inside the padding.
            destination->SetInnerRegion(P, P, layout.width, layout.height);
            PlainView(proxyDestination, *destination);
            taskDestinationBase = &proxyDestination;
            if (mask != nullptr) {
                maskView.SetInnerRegion(P, P, layout.width, layout.height);
                PlainView(proxyMask, maskView);
                taskMaskBase = &proxyMask;
            }
        } else {
            const SRegion rel = chain.GetRelROI(i);
            destination->SetInnerRegion(rel);
            if (mask != nullptr) maskView.SetInnerRegion(rel);
        }
        // The input is addressed in its own coordinates, the working buffers
        // at the operation's place in the padded layout.
        source->SetInnerRegion(source == &inputView ? abs : chain.GetRelROI(i));

        operation->SetParameters(settings);

        const int32_t D = taskDestinationBase->GetInnerHeight();
        const int32_t Dw = taskDestinationBase->GetInnerWidth();
        const SBandPlan plan = PlanBands(D, abs.height, operation->GetMiniTileSize().height, T);
        // Task k gets scratch starting at mArena + used + k × scratch, so no two tasks share
        // scratch bytes.
        const uint64_t scratch = ScratchPerTask(freeBytes, plan.tasks);
        const HistogramMap histograms = operation->ExtractReuestedHistogram(settings->mHistograms);

        int created = 0;
        for (int k = 0; k < plan.tasks && !Aborted(abort); ++k) {
            // For example, D = 100 with a band of 30 over 4 tasks gives first rows 0, 30, 60 and
            // 90 and row counts 30, 30, 30 and 10. A fifth task would get −20 rows: its parameters
            // are still made, but no job is queued for it. The clamp keeps k × band from
            // overflowing int32.
            const int32_t first = int32_t(std::min<int64_t>(int64_t(k) * plan.band, INT32_MAX));
            const int32_t rows = std::min(D - first, plan.band);
            SRegion& region = taskRegions[size_t(k)];
            region = abs;
            // Only a working-buffer source moves each task's region down; when the input is the
            // source, every task keeps the operation's absolute region.
            if (source != &inputView) region.top += first;
            parameters[size_t(k)].emplace(settings, &region, histograms, mArena + used + uint64_t(k) * scratch,
                                          scratch);
            ProcessParameters& task = *parameters[size_t(k)];
            // Tasks skipped for lacking rows are counted too, so their failure flags and
            // histograms are read below.
            ++created;
            if (green != nullptr) task.mSecondImage.SetReference(green, true);
            if (extra != nullptr) task.mThirdImage.SetReference(extra, true);
            if (mask != nullptr) TaskView(task.mOverlayMask, *taskMaskBase, Dw, first, std::max(rows, 0));
            if (rows <= 0) continue;
            CImageBuffer& sourceView = sourceViews[size_t(k)];
            CImageBuffer& destinationView = destinationViews[size_t(k)];
            TaskView(sourceView, *source, Dw, first, rows);
            TaskView(destinationView, *taskDestinationBase, Dw, first, rows);
            CImageOperationBase* op = operation.get();
            // Nothing may escape a pool job: an operation's failure sets the
            // task's flag, and so does anything its tiling lets through.
            pool.Setup([op, &sourceView, &destinationView, &task] {
                op->Guarded(&task, [&] { op->Run_tiled(sourceView, destinationView, &task); });
            });
        }
        pool.SynchRun();
        times.push_back(OperationTime{name, GetTimeMs() - operationStart});
        // One failed task fails the whole operation, and the loop stops before the buffers are
        // swapped.
        for (int k = 0; k < created; ++k)
            if (parameters[size_t(k)]->HasFailed()) failed = true;
        if (failed) {
            std::printf("Nv::IC::CRawProcessor::Run:: %s could not finish its image\n", name.c_str());
            break;
        }

        // The pyramid is built from the proxy's full destination. With a null pyramid item the
        // build is skipped without failing the run.
        if (settings->mBuildPyramid && isProxy) {
            const int64_t t0 = GetTimeMs();
            std::printf("BUILD PYRAMID\n");
            if (pyramid != nullptr && !pyramid->Build(destination, false, mArena + used, freeBytes)) failed = true;
            pyramidMs += GetTimeMs() - t0;
            if (failed) {
                std::printf("Nv::IC::CRawProcessor::Run:: the pyramid could not be built\n");
                break;
            }
        }

        // For every requested stage, each task's partial histogram is added into the shared one
        // the operation extracted from the settings.
        for (const auto& [stage, shared] : histograms)
            for (int k = 0; k < created; ++k) {
                const auto it = parameters[size_t(k)]->mHistograms.find(stage);
                if (it != parameters[size_t(k)]->mHistograms.end()) shared->Add(it->second);
            }

        if (isProxy) MirrorBorder(*destination, destination->GetInnerOffsetLeft());

        // A worked example with three operations, none writing in place: step 0 writes buffers[1],
        // step 1 writes buffers[0], and then, since i equals n − 2, step 2 writes the output
        // directly.
        lastWroteInSource = operation->OutputsInSrc();
        if (!lastWroteInSource) {
            source = destination;
            p = 1 - p;
            destination = &buffers[1 - p];
        }
        if (i == n - 2) destination = output;

        // When the last operation wrote into its source and that source is not the output's
        // memory, the result is copied over, using the last step's relative region.
        if (i == n - 1 && lastWroteInSource && source->GetDataPtr() != output->GetDataPtr()) {
            // The last operation left its result in its source: hand it to
            // the output, which no operation wrote.
            output->SetInnerRegion(chain.GetRelROI(i));
            output->CopyRect(source, SRegion{0, 0, output->GetInnerWidth(), output->GetInnerHeight()});
        }
    }
    // Task parameters are released before the timing report, so no scratch view outlives the loop.
    for (auto& task : parameters) task.reset();

    // The result scale and region are recorded even when the run failed or was aborted.
    mResultScale = chain.GetScale();
    mResultRegion = chain.GetOutputROI();
    const int64_t end = GetTimeMs();

    const bool aborted = Aborted(abort);
    if (aborted) std::printf("Aborted! --------------------\n");
    int64_t sum = 0;
    for (const OperationTime& t : times) {
        std::printf("%s : %d ms \n", t.name.c_str(), int(t.ms));
        sum += t.ms;
    }
    std::printf("-----------------------------\n");
    std::printf("Sum            : %d ms \n", int(sum));
    std::printf("-----------------------------\n");
    std::printf("Pyramid        : %d ms \n", int(pyramidMs));
    std::printf("-----------------------------\n");
    std::printf("Total runtime  : %d ms \n", int(end - start));
    std::printf("=============================\n");
    // Abort is read once more here, so an abort that arrived after the last operation still makes
    // the run report false.
    return !failed && !aborted;
}

}  // namespace Nv::IC
