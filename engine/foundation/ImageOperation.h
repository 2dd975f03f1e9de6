#pragma once
// CImageOperationBase: the interface of every image operation of the engine.
// The chain builder asks an operation for its name, output format, padding
// and source region; the chain runner gives it its parameters once per run
// (SetParameters) and then runs it band by band on the worker pool, each task
// through Run_tiled with a ProcessParameters record of its own. Run_tiled
// cuts the task's band into mini tiles, calls Run on each and counts the
// operation's stage histogram when the run requested it. A tile that cannot
// be finished is left as it was and sets the task's failure flag
// (ProcessParameters::SetFailed), and the band goes on with its next tile;
// no exception leaves Run_tiled.
//
// Tasks share the operation read-only during Run.

#include "engine/foundation/Histogram.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Region.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>

namespace Nv::IC {

struct Settings;

class CImageOperationBase {
public:
    CImageOperationBase();
    virtual ~CImageOperationBase();

    // Processes one tile: the inner region of source into the inner region
    // of destination.
    virtual void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) = 0;
    // Tiles the source's inner region in GetMiniTileSize steps (rows of tiles
    // outer, columns inner, the last ones clipped), setting both inner
    // regions and the tile origin for each tile, then restores both inner
    // regions (the tile region keeps the last tile's origin). Operations that
    // need per-task scratch images override it around a call of the base.
    virtual void Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters);
    // The tile walk of Run_tiled, for overrides that tile their own copy of
    // the band: over a band of width x height pixels in GetMiniTileSize
    // steps (rows of tiles outer, columns inner, the last ones clipped), it
    // moves the tile region's origin to each tile and calls
    // visit(x, y, tileWidth, tileHeight) with the tile's place in the band.
    // visit answers false to end the walk at that tile. The tile region keeps
    // the last visited tile's origin.
    template <class Visit>
    void ForEachTile(int32_t width, int32_t height, ProcessParameters* parameters, Visit&& visit);
    virtual std::string GetName() = 0;
    // True when the result stays in the source (then counted from there).
    virtual bool OutputsInSrc() { return false; }
    // The source region needed for a destination region: grown by the padding.
    virtual SRegion GetSrcROI(SRegion region);
    virtual SRegion UpdateSrcROI(SRegion first, SRegion second) {
        (void)second;
        return first;
    }
    virtual void GetPadding(int& horizontal, int& vertical) {
        horizontal = 0;
        vertical = 0;
    }
    // Only width and height count; below 1 means the whole band.
    virtual SRegion GetMiniTileSize() { return SRegion{0, 0, 64, 64}; }
    virtual EPixelFormat GetOutputFormat() = 0;
    virtual void SetParameters(Settings* settings) { (void)settings; }
    // The operation's own stage histogram from the requested map, initialised
    // for the output format (Bayer: type 3, RGB16: type 2); the same shared
    // object, not a copy. Empty for no request or another output format
    // (which prints "unsupported output format").
    virtual HistogramMap ExtractReuestedHistogram(HistogramMap requested);
    virtual HistogramStage GetOperationalHistogram() { return HistogramStageOutput; }

    // Counts the tile just produced (source when OutputsInSrc, else the
    // destination) into the task's copy of the operation's stage histogram:
    // Bayer images per 2 x 2 quad, RGB16 per pixel, other formats not at all.
    void CountOperationHistogram(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters);

    // Runs one tile. Nothing escapes: an exception out of Run (an allocation
    // that failed) is printed as "<name>: <reason>, tile left as it was" and
    // sets the task's failure flag. False when the tile failed either way.
    bool RunGuarded(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters);
    // Calls `work` (a Run_tiled override's own set-up and band work) so that
    // nothing escapes into the worker pool: an exception is reported as by
    // RunGuarded. False when `work` threw.
    template <class Work>
    bool Guarded(ProcessParameters* parameters, Work&& work) noexcept {
        try {
            work();
            return true;
        } catch (const std::bad_alloc&) {
            ReportTileFailure("out of memory", parameters);
        } catch (const std::exception& e) {
            ReportTileFailure(e.what(), parameters);
        } catch (const char* text) {
            ReportTileFailure(text != nullptr ? text : "failed", parameters);
        } catch (...) {
            ReportTileFailure("failed", parameters);
        }
        return false;
    }
    // Prints "<name>: <reason>, tile left as it was" and sets the flag.
    void ReportTileFailure(const char* reason, ProcessParameters* parameters) noexcept;

    // Diagnostic hook through which an operation may hand out an intermediate
    // image; the default does nothing and answers -1.
    std::function<int(CImageBuffer&, const std::string&)> writeImage;
};

template <class Visit>
void CImageOperationBase::ForEachTile(int32_t width, int32_t height, ProcessParameters* parameters, Visit&& visit) {
    if (width <= 0 || height <= 0) return;
    const SRegion tile = GetMiniTileSize();
    const int32_t w = tile.width >= 1 ? tile.width : width;
    const int32_t h = tile.height >= 1 ? tile.height : height;
    SRegion* tileRegion = parameters != nullptr ? parameters->mTileRegion : nullptr;
    const int32_t T0 = tileRegion != nullptr ? tileRegion->top : 0;
    const int32_t L0 = tileRegion != nullptr ? tileRegion->left : 0;
    // 64-bit steps: an operation may ask for tiles of any size.
    for (int64_t y = 0; y < height; y += h) {
        const int32_t hb = int32_t(std::min<int64_t>(h, height - y));
        for (int64_t x = 0; x < width; x += w) {
            const int32_t wb = int32_t(std::min<int64_t>(w, width - x));
            if (tileRegion != nullptr) {
                tileRegion->top = T0 + int32_t(y);
                tileRegion->left = L0 + int32_t(x);
            }
            if (!visit(int32_t(x), int32_t(y), wb, hb)) return;
        }
    }
}

}  // namespace Nv::IC
