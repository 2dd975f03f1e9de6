#include "engine/foundation/ItemCache.h"

namespace Nv::IC {

// The key types of the style colour-table cache and of the line cache.
template class CItemCache<uint32_t>;
template class CItemCache<uint64_t>;

}  // namespace Nv::IC
