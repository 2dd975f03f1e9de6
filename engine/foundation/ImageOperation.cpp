/*
 * Runs image operations tile by tile and counts their results into stage histograms. Run_tiled
 * takes the tile walk from ForEachTile and narrows the inner regions of both buffers to each tile.
 * It then calls Run through RunGuarded and, only when the tile succeeds, counts it with
 * CountOperationHistogram. At the end it gives both buffers back the inner regions they had on
 * entry. Guarded routes every exception to ReportTileFailure, which marks the task as failed.
 * ExtractReuestedHistogram readies the stage histogram for the output format before the run
 * starts.
 */
#include "engine/foundation/ImageOperation.h"

#include <algorithm>
#include <cstdio>

namespace Nv::IC {

// The default hook is a no-op that answers -1, so callers may invoke writeImage before an
// operation installs its own.
CImageOperationBase::CImageOperationBase()
    : writeImage([](CImageBuffer&, const std::string&) { return -1; }) {}

CImageOperationBase::~CImageOperationBase() = default;

void CImageOperationBase::Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    // ForEachTile gives tile positions relative to the band, so each tile is shifted by the
    // buffer's own inner origin; e.g. an inner left of 8 and a tile at x = 64 narrow the source to
    // start at column 72. The destination gets the same width and height, so its inner region must
    // be at least as large as the source's.
    const int32_t Ls = source.GetInnerOffsetLeft(), Ts = source.GetInnerOffsetTop();
    const int32_t Ld = destination.GetInnerOffsetLeft(), Td = destination.GetInnerOffsetTop();
    const SRegion savedSource = source.GetInnerRegion();
    const SRegion savedDestination = destination.GetInnerRegion();
    ForEachTile(source.GetInnerWidth(), source.GetInnerHeight(), parameters,
                [&](int32_t x, int32_t y, int32_t w, int32_t h) {
                    source.SetInnerRegion(Ls + x, Ts + y, w, h);
                    destination.SetInnerRegion(Ld + x, Td + y, w, h);
                    // A failed tile is left as it was; the band goes on with
                    // its next tile (the task's flag already fails the run).
                    if (RunGuarded(source, destination, parameters))
                        CountOperationHistogram(source, destination, parameters);
                    // The walk always goes on; a failed tile only skips counting for that tile.
                    return true;
                });
    // Restored so the caller sees the whole band's inner regions again, whatever the last tile
    // was.
    source.SetInnerRegion(savedSource);
    destination.SetInnerRegion(savedDestination);
}

bool CImageOperationBase::RunGuarded(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    // Tiles run as pool jobs, and an exception escaping a job ends the
    // process: a tile that cannot finish fails the task instead.
    return Guarded(parameters, [&] { Run(source, destination, parameters); }) &&
           (parameters == nullptr || !parameters->HasFailed());
}

// The flag is set before printing so the failure is recorded even if printing goes wrong. GetName
// builds a std::string and may throw, so the fallback line prints the reason without the name.
void CImageOperationBase::ReportTileFailure(const char* reason, ProcessParameters* parameters) noexcept {
    if (parameters != nullptr) parameters->SetFailed();
    try {
        std::printf("%s: %s, tile left as it was\n", GetName().c_str(), reason);
    } catch (...) {
        std::printf("Image operation: %s, tile left as it was\n", reason);
    }
}

void CImageOperationBase::CountOperationHistogram(CImageBuffer& source, CImageBuffer& destination,
                                                  ProcessParameters* parameters) {
    // Nothing is counted without a task record, without requested histograms, or when this stage's
    // histogram is absent or has no counts (not initialised).
    if (parameters == nullptr || parameters->mHistograms.empty()) return;
    auto it = parameters->mHistograms.find(GetOperationalHistogram());
    if (it == parameters->mHistograms.end() || !it->second || it->second->GetCounts().empty()) return;
    ICEHistogram& histogram = *it->second;
    // Counts whichever buffer holds the result, over the inner region that Run_tiled narrowed to
    // the current tile.
    const CImageBuffer& image = OutputsInSrc() ? source : destination;
    const int32_t W = image.GetInnerWidth(), H = image.GetInnerHeight();
    const int32_t stride = image.GetStride();
    if (image.GetPixelFormat() == ePixelFormat_Bayer16) {
        // Quads start on even rows and columns of the inner region; an odd
        // size takes the last quad's second row or column from just outside.
        for (int32_t y = 0; y < H; y += 2) {
            const auto* row = reinterpret_cast<const uint16_t*>(image.GetInnerTopLeft(0, y));
            // The quad's second row is reached by stepping stride bytes from the first, because
            // rows are addressed in bytes, not in 16-bit values.
            const auto* next = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(row) + stride);
            for (int32_t x = 0; x < W; x += 2) histogram.CountBayer(row + x, next + x);
        }
    } else if (image.GetPixelFormat() == ePixelFormat_RGB16) {
        for (int32_t y = 0; y < H; ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(image.GetInnerTopLeft(0, y));
            // Each RGB16 pixel is three consecutive 16-bit values.
            for (int32_t x = 0; x < W; ++x) histogram.CountRGB16(row + 3 * x);
        }
    }
}

// Example: padding 2 horizontally and 1 vertically on a 100 x 50 region at top 10, left 20 gives
// top 9, left 18, 104 x 52.
SRegion CImageOperationBase::GetSrcROI(SRegion region) {
    int horizontal = 0, vertical = 0;
    GetPadding(horizontal, vertical);
    return SRegion{region.top - vertical, region.left - horizontal, region.width + 2 * horizontal,
                   region.height + 2 * vertical};
}

// The map arrives by value, but its entry is a pointer that is copied into the result, so both
// refer to the same histogram object.
HistogramMap CImageOperationBase::ExtractReuestedHistogram(HistogramMap requested) {
    HistogramMap result;
    const HistogramStage stage = GetOperationalHistogram();
    auto it = requested.find(stage);
    if (it == requested.end() || !it->second) return result;
    bool ready = false;
    switch (GetOutputFormat()) {
        case ePixelFormat_Bayer16:
            ready = it->second->Initialize(ICEHistogramTypeBayer);
            break;
        case ePixelFormat_RGB16:
            ready = it->second->Initialize(ICEHistogramTypeRGBL);
            break;
        default:
            std::printf("unsupported output format");
            return result;
    }
    // Kept only when Initialize reports success; otherwise the result stays empty.
    if (ready) result[stage] = it->second;
    return result;
}

}  // namespace Nv::IC
