#pragma once
// CStyleManager: the style store. Keeps parsed styles under their id (the
// hash of their text), ascending by id, and owns the cache that holds the
// styles' colour tables on a memory block given by the caller (the block
// stays the caller's and must outlive the store). A store built on a block
// starts with the six built-in styles.
//
// The colour tables take 1572866 bytes each, so a 4 MiB block holds two;
// building a third evicts the least recently used one, and a style whose
// table was evicted rebuilds it the next time it is applied. A block smaller
// than one table leaves styles without their colour corrections.
//
// No locks: the engine uses the store from one thread at a time.
#include "Ostrel/Export.h"
#include "engine/foundation/TransformCache.h"
#include "engine/styles/Style.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Nv::IC {

class OSTREL_EXPORT CStyleManager {
public:
    // An empty store whose cache has no memory; no built-in styles.
    CStyleManager();
    // A store whose colour tables live in the block; adds the built-in styles.
    CStyleManager(void* block, uint64_t blockSize);
    ~CStyleManager();
    CStyleManager(const CStyleManager&) = delete;
    CStyleManager& operator=(const CStyleManager&) = delete;

    // Parses the text and stores the style under its id, replacing a stored
    // style with the same id. Returns the text's unrecognised (key, value)
    // pairs. A colour-correction value the parser rejects throws, and
    // nothing is stored.
    StylePairs Add(const std::string& text);
    bool Exists(uint32_t id) const;
    // The stored style (valid until it is removed). An id that is not stored
    // gets an empty style inserted under it; test Exists first.
    CStyle& GetStyle(uint32_t id);
    // True when a style was stored under the id and is now erased.
    bool Remove(uint32_t id);
    std::vector<uint32_t> GetStyleIDs() const;        // ascending
    std::vector<std::string> GetStyleNames() const;  // in the order of GetStyleIDs

    const CTransformCache<uint32_t>& GetColorTableCache() const { return mColorTables; }

private:
    std::map<uint32_t, CStyle> mStyles;
    CTransformCache<uint32_t> mColorTables;
};

}  // namespace Nv::IC
