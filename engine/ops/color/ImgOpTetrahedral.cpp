// Tetrahedral interpolation in a 3-D colour table of 16-bit RGB nodes.
#include "engine/ops/color/ImgOpTetrahedral.h"

#include "engine/foundation/ColorProfileLUT.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/color/TetrahedralRow.h"

#include <algorithm>
#include <cstdio>

namespace Nv::IC {

namespace {

// Only the pixel format is checked here, not padding or stride.
bool IsRgb16(const CImageBuffer& image) { return image.GetPixelFormat() == ePixelFormat_RGB16; }

}  // namespace

bool CImgOpTetrahedral::apply(const CImageBuffer& source, CImageBuffer& destination, uint32_t a, uint32_t b,
                              uint32_t c, const uint16_t* table) {
    // These inputs are refused before anything is read or written.
    if (table == nullptr || a > 65535u || b > 65535u || c > 65535u) return false;
    if (!IsRgb16(source) || !IsRgb16(destination)) return false;

    const Tetrahedral::Grid grid = Tetrahedral::MakeGrid(table, a, b, c);
    // The smaller extents keep both images within their inner regions; each image is stepped by
    // its own stride.
    const int32_t width = std::min(source.GetInnerWidth(), destination.GetInnerWidth());
    const int32_t height = std::min(source.GetInnerHeight(), destination.GetInnerHeight());
    // Each pixel is read before it is written: the source may be the
    // destination.
    Tetrahedral::MapRows(grid, reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft()), source.GetStride(),
                         reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft()), destination.GetStride(), width,
                         height);
    return true;
}

bool CImgOpTetrahedral::TableIsUsable(const ColorProfileLUT& table) {
    if (table.mData == nullptr || table.mMaxA > 65535u || table.mMaxB > 65535u || table.mMaxC > 65535u)
        return false;
    // The node count is computed in 64 bits because maxima of 65535 give 65536^3 = 2^48 nodes. For
    // example, maxima 16, 16, 16 give 17^3 = 4913 nodes, which need 29478 bytes.
    const uint64_t nodes = (uint64_t(table.mMaxA) + 1) * (uint64_t(table.mMaxB) + 1) * (uint64_t(table.mMaxC) + 1);
    return uint64_t(table.mByteSize) >= nodes * 3 * sizeof(uint16_t);
}

void CImgOpTetrahedral::SetParameters(Settings* settings) {
    if (settings == nullptr) return;
    const ColorProfileLUT& table = settings->mColorTable;
    // A null table is normal and prints nothing; only a table with data that does not hold its
    // grid is reported.
    if (table.mData != nullptr && !TableIsUsable(table))
        std::printf("Tetrahedral: colour table of %u bytes does not hold a grid of maxima %u, %u, %u\n",
                    table.mByteSize, table.mMaxA, table.mMaxB, table.mMaxC);
}

void CImgOpTetrahedral::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    // The failure is flagged on the parameters and the destination is left untouched; the message
    // has no line end.
    if (!IsRgb16(source) || !IsRgb16(destination)) {
        std::printf("Tetrahedral: unsupported pixel format");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    // Null parameters or null settings leave no table, so the tile is copied.
    const ColorProfileLUT* table =
        parameters != nullptr && parameters->mSettings != nullptr ? &parameters->mSettings->mColorTable : nullptr;
    // No usable table: the tile passes unchanged (a table that does not hold
    // its grid was reported by SetParameters).
    if (table == nullptr || !TableIsUsable(*table)) {
        // When source and destination are one image the tile already holds its source, so no copy
        // is made.
        if (&source != &destination) destination.CopyRect(source);
        return;
    }
    // Every case in which apply returns false has already been excluded above, so its result is
    // not checked.
    apply(source, destination, table->mMaxA, table->mMaxB, table->mMaxC, table->mData);
}

}  // namespace Nv::IC
