#pragma once
// COperationChain: which image operations one processing run executes, in
// which order, and over which regions.
//
// Built from the run's Settings (and, for the focus-mask chain, the input
// image), it creates every operation of the run, propagates the requested
// output region backwards through the operations (each operation's
// GetSrcROI says what it needs of its source) and accumulates the
// operations' paddings. The chain runner executes it; the decode road builds
// one only to learn the total padding by which the decoded region must grow.
// The chain holds no pixel memory and starts no threads.
//
// Two paths, by the processing scale s: the proxy path for s <= 0.5 (the
// decimated proxy replaces demosaicing and produces the reduced image at
// once) and the full path otherwise (a NaN scale takes the full path).
//
// Regions. Entry i of the region list is operation i's output region, in
// output coordinates for the operations after the proxy and in source (raw)
// coordinates for the ones before it; on the proxy path the operations up to
// the proxy, which read the raw input, get the whole source {0, 0, w, h}.
// The output region of the last operation always stays the run's output
// region (also when the proxy itself ends the chain).
//
// Relative regions (GetRelROI) place each operation's output inside the
// runner's padded buffers: the buffers are as large as the output grown by
// the total padding, and operation i writes at the sum of the paddings of
// operations 1 .. i. Operation 0 reads the input at its absolute region, so
// its own padding is never part of the buffers.
//
// The padding of the luma noise reduction is the value its constructor sets
// (72): the chain reads every padding before any SetParameters has run.
//
// Building the colour tail on the linear path writes the identity into the
// Settings colour matrix; the caller's Settings keep it.
//
// Index arguments are not checked: callers pass indices below Size().
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ImageOperation.h"
#include "engine/foundation/PixelFormat.h"
#include "engine/foundation/Region.h"

#include "Ostrel/Export.h"

#include <memory>
#include <vector>

namespace Nv::IC {

struct Settings;

using OperationList = std::vector<std::shared_ptr<CImageOperationBase>>;

class OSTREL_EXPORT COperationChain {
public:
    // Empty lists, proxy index and proxy region zero, scale 1.
    COperationChain();
    // Input of pixel format 13 (one 16-bit channel): the focus-mask chain.
    // Otherwise (a null input too): the decode-Bayer chain followed by the
    // colour chain. Regions and paddings computed from the settings.
    COperationChain(Settings* settings, CImageBuffer* input);
    // A chain of the given operations, regions and paddings computed from
    // the settings: for runs of chains that no builder makes.
    COperationChain(OperationList operations, Settings* settings);
    virtual ~COperationChain();

    // Builders: each returns a new list in execution order and leaves the
    // chain's own lists alone.
    static OperationList InitDecodeBayerChain(Settings* settings);
    static OperationList InitColorProcessingChain(Settings* settings);
    static OperationList InitFocusMaskingChain(Settings* settings);

    // Fills the region list, both padding lists, the proxy index, the proxy
    // region and the chain scale for the operations held.
    void ComputeROIFullPipeline(Settings* settings);

    int Size() const { return int(mOperations.size()); }
    std::shared_ptr<CImageOperationBase> Get(int i) const { return mOperations[size_t(i)]; }

    // The region operation i works on in absolute coordinates: its output
    // region, or for a one-operation chain the region it reads of the input
    // (the proxy region).
    SRegion GetAbsROI(int i) const;
    // Operation i's output region inside the runner's padded buffers.
    SRegion GetRelROI(int i) const;
    // GetRelROI of the last operation: width and height are the run's output
    // size, left and top the total horizontal and vertical padding.
    SRegion GetMaxROI() const;
    // The run's output region in output coordinates (region of the last
    // operation).
    SRegion GetOutputROI() const;
    // Output pixel format of the last operation (none for an empty chain).
    EPixelFormat GetOutputFormat() const;
    // Sum of every operation's padding, operation 0 included.
    void GetTotalPadding(int& horizontal, int& vertical) const;
    // Keeps only entries [start, end) of the region and padding lists.
    void RemoveUnusedROI(int start, int end);

    int GetProxyIndex() const { return mProxyIndex; }
    SRegion GetProxyRegion() const { return mProxyRegion; }
    double GetScale() const { return mScale; }
    bool IsProxyPath() const { return mScale <= 0.5; }

    // Path and threshold rules shared with the runner and the decode road.
    static bool IsProxyScale(float scale) { return scale <= 0.5f; }

private:
    OperationList mOperations;
    std::vector<SRegion> mRegions;
    std::vector<int> mPaddingHorizontal;
    std::vector<int> mPaddingVertical;
    int mProxyIndex = 0;
    SRegion mProxyRegion{};
    double mScale = 1.0;
};

}  // namespace Nv::IC
