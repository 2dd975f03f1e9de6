#pragma once
// DemosaicScratchSlots: the scratch images of one Run_tiled call of a
// demosaicing pass. Creates empty engine images on the heap, puts them into
// the given scratch-image slots (1 to 5) of the task's ProcessParameters and,
// when the call ends (also by an exception, such as a failed allocation out
// of Run), frees them and gives the slots back their previous contents.
// An image keeps its storage across the tiles of the call and grows only
// when a tile needs more.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"

#include <initializer_list>
#include <memory>

namespace Nv::IC {

class DemosaicScratchSlots {
public:
    DemosaicScratchSlots(ProcessParameters* parameters, std::initializer_list<int> slots) : mParameters(parameters) {
        if (mParameters == nullptr) return;
        for (const int slot : slots) {
            if (slot < 1 || slot > 5 || mCount == kMaxSlots) continue;
            Entry& e = mEntries[mCount++];
            e.slot = slot;
            e.previous = mParameters->mScratchImages[slot - 1];
            e.image = std::make_unique<CImageBuffer>();
            mParameters->mScratchImages[slot - 1] = e.image.get();
        }
    }
    ~DemosaicScratchSlots() {
        for (int k = mCount - 1; k >= 0; --k) mParameters->mScratchImages[mEntries[k].slot - 1] = mEntries[k].previous;
    }
    DemosaicScratchSlots(const DemosaicScratchSlots&) = delete;
    DemosaicScratchSlots& operator=(const DemosaicScratchSlots&) = delete;

private:
    static constexpr int kMaxSlots = 5;
    struct Entry {
        int slot = 0;
        CImageBuffer* previous = nullptr;
        std::unique_ptr<CImageBuffer> image;
    };
    ProcessParameters* mParameters;
    Entry mEntries[kMaxSlots];
    int mCount = 0;
};

// The image in a scratch slot, or `fallback` when the call has none (Run
// called outside Run_tiled).
inline CImageBuffer& ScratchImage(ProcessParameters* parameters, int slot, CImageBuffer& fallback) {
    CImageBuffer* image = parameters != nullptr ? parameters->mScratchImages[slot - 1] : nullptr;
    return image != nullptr ? *image : fallback;
}

}  // namespace Nv::IC
