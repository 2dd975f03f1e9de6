#include "engine/foundation/TransformCache.h"

namespace Nv::IC {

// The engine's colour-table cache and the style colour-table cache.
template class CItemCache<transformID_t>;
template class CTransformCache<transformID_t>;
template class CTransformCache<uint32_t>;

}  // namespace Nv::IC
