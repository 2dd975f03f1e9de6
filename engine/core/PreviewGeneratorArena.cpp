// The processing arena's layout: one block cut once, at construction, into
// the colour-table cache, the style store's table cache, the pyramid cache
// and the work arena; nothing is allocated per run.
#include "engine/core/PreviewGenerator.h"

#include "engine/styles/StyleManager.h"

namespace Nv::IC {

SPreviewGeneratorLayout SPreviewGeneratorLayout::For(const void* arena, uint64_t size) {
    SPreviewGeneratorLayout layout;
    if (arena == nullptr || size <= kMinimumArenaSize) return layout;
    layout.valid = true;
    layout.workSize = size - kWorkOffset;
    return layout;
}

void CPreviewGenerator::CarveArena(unsigned char* arena, uint64_t size, const SPreviewGeneratorLayout& layout) {
    using L = SPreviewGeneratorLayout;
    mArena = arena;
    mArenaSize = size;
    mColorTableCache.Init(arena + L::kColorTableOffset, L::kColorTableSize);
    // The store adds the built-in styles, baking their tables into its block.
    mStyles = std::make_unique<CStyleManager>(arena + L::kStyleOffset, L::kStyleSize);
    mPyramidCache.SetBlock(arena + L::kPyramidOffset, L::kPyramidSize);
    mWorkArena = arena + L::kWorkOffset;
    mWorkArenaSize = layout.workSize;
}

}  // namespace Nv::IC
