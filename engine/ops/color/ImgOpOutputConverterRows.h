#pragma once
// What the format-change operations share: the format check that guards a
// tile and the walk over the tile's rows.
#include "engine/foundation/ImageOperation.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Nv::IC::OutputConverterRows {

// True when both images have the expected formats; otherwise prints
// "<operation name>: unsupported pixel format" and answers false.
inline bool FormatsAre(CImageOperationBase& operation, const CImageBuffer& source, EPixelFormat sourceFormat,
                       const CImageBuffer& destination, EPixelFormat destinationFormat) {
    if (source.GetPixelFormat() == sourceFormat && destination.GetPixelFormat() == destinationFormat) return true;
    std::printf("%s: unsupported pixel format", operation.GetName().c_str());
    return false;
}

// The tile both images can hold: the smaller of the two inner extents.
inline int32_t TileWidth(const CImageBuffer& s, const CImageBuffer& d) {
    return std::min(s.GetInnerWidth(), d.GetInnerWidth());
}
inline int32_t TileHeight(const CImageBuffer& s, const CImageBuffer& d) {
    return std::min(s.GetInnerHeight(), d.GetInnerHeight());
}

// Calls row(in, out, width) for every row of the tile, the source read as S
// and the destination written as D from their inner top-lefts.
template <class S, class D, class RowFn>
inline void ForEachRow(const CImageBuffer& source, CImageBuffer& destination, RowFn&& row) {
    const int32_t width = TileWidth(source, destination);
    const int32_t height = TileHeight(source, destination);
    if (width <= 0) return;
    for (int32_t y = 0; y < height; ++y)
        row(reinterpret_cast<const S*>(source.GetInnerTopLeft(0, y)),
            reinterpret_cast<D*>(destination.GetInnerTopLeft(0, y)), width);
}

}  // namespace Nv::IC::OutputConverterRows
