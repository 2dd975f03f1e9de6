#pragma once
// CPreviewGenerator: the processing engine's front object. The processing
// context builds exactly one on its processing arena, hands it the sensor
// colour-profile tables and the lens profiles, and keeps it until the
// context goes. It owns the style store, the sensor colour profiles, the
// cache of baked colour tables, the pyramid cache, the work arena, the
// current capture (sensor representation, line-based calibration, source
// ids), the geometry model and the lens database.
//
// Processing arena (offsets from its start; the caller owns the block, which
// must outlive the object and be larger than kMinimumArenaSize):
//   [0, 8 MiB)        baked colour tables (colour-table cache)
//   [8 MiB, 12 MiB)   the style store's colour tables
//   [12 MiB, 80 MiB)  unused
//   [80 MiB, 148 MiB) the pyramid cache
//   [148 MiB, end)    the work arena for decoding and chain runs
// An arena of 148 MiB or less (or none) would leave no work arena: such a
// block is refused with one printed line and the object is built as without
// an arena (HasArena false, no built-in styles, nothing carved).
//
// The sensor gate: SetSrc accepts a capture only when a colour profile for
// its sensor's profile id has been added; a refused capture leaves no
// current capture behind.
//
// Failures return false and print one line on standard output. No locks: the
// SDK core calls every member from the thread that holds its processing
// lock.
#include "Ostrel/Export.h"
#include "engine/core/LensProfile.h"
#include "engine/core/LensProfileDatabase.h"
#include "engine/core/Resampler.h"
#include "engine/foundation/ColorProfileLUT.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/LineCache.h"
#include "engine/foundation/PyramidCache.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/TransformCache.h"
#include "engine/sensor/TagMap.h"
#include "engine/styles/StyleText.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ThreadPool;

namespace Nv::IC {

class CLineCache;
class CRawImageRep;
class CFastStaticCalibration;
class CStyleManager;
struct CompressedLines;
struct DecodeSettings;
struct IC_RGB32F;

// Where the constructor carves the processing arena; all offsets and sizes
// in bytes from the arena's start.
struct SPreviewGeneratorLayout {
    static constexpr uint64_t kMiB = uint64_t(1) << 20;
    static constexpr uint64_t kColorTableOffset = 0;
    static constexpr uint64_t kColorTableSize = 8 * kMiB;
    static constexpr uint64_t kStyleOffset = 8 * kMiB;
    static constexpr uint64_t kStyleSize = 4 * kMiB;
    static constexpr uint64_t kPyramidOffset = 80 * kMiB;
    static constexpr uint64_t kPyramidSize = 68 * kMiB;
    static constexpr uint64_t kWorkOffset = 148 * kMiB;
    // An arena must be larger than this to leave a work arena.
    static constexpr uint64_t kMinimumArenaSize = kWorkOffset;

    bool valid = false;        // the arena can be carved
    uint64_t workSize = 0;     // the arena's size minus kWorkOffset; 0 unless valid

    // The layout of an arena of `size` bytes at `arena` (valid only with a
    // block and a size above kMinimumArenaSize).
    static SPreviewGeneratorLayout For(const void* arena, uint64_t size);
};

class CPreviewGenerator {
public:
    // (image, stage name) -> result; handed to every chain run.
    using WriteImageHook = std::function<int(CImageBuffer&, const std::string&)>;
    // Where the processing road writes its output (see ProcessBayerBuffer).
    using OutputBlockHook = std::function<unsigned char*(int32_t width, int32_t height, EPixelFormat format)>;

    // Without a processing arena: no colour-table memory, a style store
    // without a block (so no built-in styles), an empty work arena.
    CPreviewGenerator();
    // Carves the processing arena (see above) and adds the built-in styles;
    // an arena that is too small is refused with one line.
    CPreviewGenerator(void* arena, uint64_t size);
    // Never frees the processing arena or the line cache.
    ~CPreviewGenerator();
    CPreviewGenerator(const CPreviewGenerator&) = delete;
    CPreviewGenerator& operator=(const CPreviewGenerator&) = delete;

    // --- processing arena -------------------------------------------------------
    bool HasArena() const { return mArena != nullptr; }
    unsigned char* GetArena() const { return mArena; }
    uint64_t GetArenaSize() const { return mArenaSize; }
    unsigned char* GetWorkArena() const { return mWorkArena; }
    uint64_t GetWorkArenaSize() const { return mWorkArenaSize; }
    CTransformCache<transformID_t>& GetColorTableCache() { return mColorTableCache; }
    CPyramidCache& GetPyramidCache() { return mPyramidCache; }
    CStyleManager& GetStyleManager() { return *mStyles; }

    // The decoded-line cache of the processing context (not owned).
    void SetLineCache(CLineCache* cache) { mLineCache = cache; }
    CLineCache* GetLineCache() const { return mLineCache; }

    // --- sensor gate ---------------------------------------------------------------
    // Makes the capture of `tags` the current one when its sensor has a
    // representation and a loaded colour profile: builds its line-based
    // calibration and takes ids[0] and ids[1] as its source ids. Otherwise
    // prints "Unsupported sensor - no raw rep" or "Unsupported sensor -
    // validation failed", leaves no current capture and returns false. Null
    // ids are refused with one line and change nothing.
    bool SetSrc(const unsigned* ids, const TagMap& tags);
    const std::shared_ptr<CRawImageRep>& GetRawImageRep() const { return mRawImageRep; }
    const std::shared_ptr<CFastStaticCalibration>& GetFastStaticCalibration() const { return mFastCalibration; }
    uint32_t GetSourceId(int index) const { return index == 0 || index == 1 ? mSourceIds[index] : 0; }

    // --- sensor colour profiles ---------------------------------------------------
    // Reads one profile table (layout in SensorProfileTable.h) and stores each
    // of its tables under its key, a later table replacing an earlier one of
    // the same key. The tables stay in the caller's buffer, which must live
    // as long as this object. A malformed buffer adds nothing, prints
    // "Illegal color profile buffer" (with the reason after a colon when the
    // buffer is not simply too short) and returns false.
    bool AddSensorProfile(const void* data, uint64_t size);
    // The table of a sensor colour-profile id; false, out unchanged, when
    // none is loaded.
    bool GetSensorProfile(uint32_t profileId, ColorProfileLUT& out) const;
    size_t GetSensorProfileCount() const { return mSensorProfiles.size(); }

    // --- styles ---------------------------------------------------------------------
    // Adds a style text to the store; returns its unrecognised pairs. A text
    // the store rejects adds nothing, prints one line and returns no pairs.
    StylePairs AddHLStyle(const std::string& text);
    bool RemoveHLStyle(uint32_t id);
    // 0 for an empty text; otherwise the text's hash32, the style added when
    // no style of that id is stored. A text the store rejects prints one
    // line and gives 0 (the default style).
    uint32_t GetStyleIdFromData(const std::string& text);
    // The stored text of the style; empty for 0 and, with the line "Style id
    // %d does not exist", for an id that is not stored.
    std::string GetStyleData(uint32_t id);
    // 0 (the default style) first, then the store's ids, ascending.
    std::vector<uint32_t> GetStyleIDs() const;
    // "Default Style" first, then the store's names in the order of the ids.
    std::vector<std::string> GetStyleNames() const;

    // --- lens profiles ---------------------------------------------------------------
    // Stores a copy, replacing a profile of the same make and model.
    void AddLensProfile(const CLensProfile& profile);
    const CLensDatabase& GetLensDatabase() const { return mLensDatabase; }

    // --- run settings (PreviewGeneratorSettings*.cpp) ---------------------------
    // The current sensor's values (white balance, matrix, gains, monochrome,
    // noise model, black level) and the style-driven values reset to their
    // neutral state. Nothing without a current capture.
    void SetSettingsFromSrc(Settings& settings);
    // SetSettingsFromSrc, then the style (0: none), the run's 3-D colour
    // table from the colour-table cache (baked into it when missing) and
    // the discretised curves. Prints its timing lines.
    void SetSettingsFromStyle(Settings& settings, uint32_t styleId);
    // The geometry into the resampler, the source region and the processing
    // scale; a cache-building run is left alone.
    void SettingsToSettings(Settings& settings);
    // False (one printed line) when the run cannot be processed; otherwise
    // converts the polynomial coefficients to pixel units and derives the
    // lens-correction curves, switching off a correction that cannot be had.
    bool ValidateSettings(Settings* settings);
    // Clarity or a recovery needs the pyramid of the source.
    bool NeedPyramidCache(const Settings* settings) const;
    // Loads the geometry (its crop is clamped in place) and answers the
    // canvas width and height.
    std::pair<float, float> CanvasSize(Geometry& geometry);

    // --- further state of the runs ------------------------------------------------
    void SetWriteImageHook(WriteImageHook hook) { mWriteImage = std::move(hook); }
    const WriteImageHook& GetWriteImageHook() const { return mWriteImage; }
    CResampler& GetResampler() { return mResampler; }
    GeometricCorrection& GetGeometricCorrection() { return mGeometricCorrection; }
    CImageBuffer& GetScratchImage() { return mScratch; }
    double GetLastScale() const { return mLastScale; }
    // What the last decode, chain run (the pyramid's included) or
    // white-balance pick refused for want of work memory needed, and the
    // part of the work arena it was given; both 0 when nothing was refused
    // for that. The decode, processing and pick roads clear it when they
    // start, so after a failed road it tells whether a larger processing
    // arena would have let it through.
    struct SWorkMemoryShortage {
        uint64_t needed = 0;
        uint64_t available = 0;
    };
    const SWorkMemoryShortage& GetWorkMemoryShortage() const { return mWorkMemoryShortage; }

    // --- processing roads (PreviewGeneratorRoads*.cpp) ---------------------------
    // All roads work on the current capture and leave their images as views
    // in the work arena, valid until the next road uses it.
    //
    // The line pairs a region needs at a scale: every pair when `full`,
    // else every decimation-factor-th pair.
    LineTable GetRequiredLinesTable(SRegion region, float scale, bool full);
    // Decodes the lines the settings' region needs into a calibrated 16-bit
    // Bayer frame at the work arena's start; `out` becomes a view of the
    // whole frame. False (one line, `out` untouched) without a current
    // capture, a work arena or when the decoder cannot decode.
    bool DecodeBayerBuffer(CompressedLines& lines, CImageBuffer* out, DecodeSettings* decode, Settings* settings,
                           ThreadPool& pool, bool* abort);
    // Turns a decoded frame into the output image (and the warning mask)
    // at the geometry's size: black clamp, pyramid, raw histogram, chain run,
    // final resampling. `out` and `mask` become views in the work arena.
    // False (one line) when the settings cannot be processed, the images
    // are missing, a pyramid the settings need could not be built, the run
    // was refused, aborted or could not finish, the output does not fit the
    // work arena, or the distortion table the resampling needs could not be
    // built.
    //
    // With `outputBlock`, the output is written straight into the memory it
    // returns instead of the work arena: it is called once, on the calling
    // thread, after the chain run and before the final resampling, with the
    // output's size and pixel format, and must return room for its packed
    // rows (width x pixel size bytes each), or null to stop the road (false).
    bool ProcessBayerBuffer(CImageBuffer* bayer, CImageBuffer* out, CImageBuffer* mask, Settings* settings,
                            ThreadPool& pool, bool* abort, const OutputBlockHook& outputBlock = {});
    // One chain run at the scale the proxy path allows (scales between 0.5
    // and 1, and above 1, run at 1); returns the chain scale of the run and
    // the runner's result region. `finished`, when given, receives the
    // runner's outcome (false: refused, aborted or not finished).
    float ProcessBuffer(CImageBuffer* input, CImageBuffer* output, CImageBuffer* mask, CImageBuffer* green,
                        Settings* settings, ThreadPool& pool, bool* abort, CPyramidCacheItem* pyramid,
                        unsigned char* arena, unsigned long arenaSize, SRegion& region, bool* finished = nullptr);
    // The current capture's pyramid, built when missing or of another size;
    // null when the settings need none or it cannot be built.
    CPyramidCacheItem* FetchingCache(CImageBuffer* bayer, Settings* settings, ThreadPool& pool, bool* abort,
                                     unsigned char* arena, unsigned long arenaSize);
    // Counts the requested raw histogram over the view; true when none is
    // requested.
    bool ComputeRawHistogram(CImageBuffer* bayer, Settings* settings, ThreadPool& pool, bool* abort);
    // White-balance gains {G/R, 1, G/B} of a (2 radius + 2)-pixel square
    // around a point of the active area. False without a capture, for a
    // window larger than the active area, a failed decode or an abort.
    bool PickWhiteBalance(CompressedLines& lines, Point2D point, int radius, IC_RGB32F* result, ThreadPool& pool,
                          bool* abort);

private:
    // Attaches the caches and the work arena to a valid layout's blocks.
    void CarveArena(unsigned char* arena, uint64_t size, const SPreviewGeneratorLayout& layout);

    CLineCache* mLineCache = nullptr;
    std::unique_ptr<CStyleManager> mStyles;
    std::map<uint32_t, ColorProfileLUT> mSensorProfiles;
    CTransformCache<transformID_t> mColorTableCache;
    CPyramidCache mPyramidCache;
    unsigned char* mArena = nullptr;
    uint64_t mArenaSize = 0;
    unsigned char* mWorkArena = nullptr;
    uint64_t mWorkArenaSize = 0;
    double mLastScale = 1.0;
    SWorkMemoryShortage mWorkMemoryShortage;
    std::shared_ptr<CRawImageRep> mRawImageRep;
    uint32_t mSourceIds[2] = {0, 0};
    std::shared_ptr<CFastStaticCalibration> mFastCalibration;
    WriteImageHook mWriteImage = [](CImageBuffer&, const std::string&) { return -1; };
    CResampler mResampler;
    GeometricCorrection mGeometricCorrection;  // h -1, c -1, k0 1, the rest 0
    CImageBuffer mScratch;
    CLensDatabase mLensDatabase;
};

}  // namespace Nv::IC
