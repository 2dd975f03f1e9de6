#pragma once
// The style colour table: a style's selective colour corrections baked into a
// 64 x 64 x 64 grid of 16-bit ProPhoto RGB nodes (red slowest, blue fastest,
// node (i, j, k) at sample 3 (4096 i + 64 j + k)), so that the engine passes
// its own colour table through the edits once instead of editing every pixel.
// Tables live in the style store's colour-table cache under a key computed
// from the corrections, so styles with equal corrections share one table.
#include "engine/foundation/ColorProfileLUT.h"
#include "engine/styles/ColorCorrectionText.h"
#include "engine/styles/SelectiveColorEdit.h"

#include <cstdint>
#include <vector>

namespace Nv::IC {

constexpr uint32_t kStyleColorTableGrid = 64;
// 64^3 nodes of three 16-bit samples, and two spare bytes never written.
constexpr uint32_t kStyleColorTableByteSize = 1572866;

// The cache shape of a style colour table: byte length and grid maxima.
ColorProfileLUT StyleColorTableShape();

// The enabled corrections, without their enabled flag, in order.
std::vector<ColorCorrection> ColorCorrectionAdaptor(const std::vector<Nv::MC::ColorCorrection>& corrections);

// The colour-transform key: FNV-1a chained from 0 over each correction's 17
// four-byte fields in little-endian order (68 bytes a correction). It
// depends on the order of the corrections; an empty list gives 0, the value
// that means "no table".
uint32_t StyleColorTableKey(const std::vector<ColorCorrection>& corrections);

// Fills a table of kStyleColorTableByteSize bytes: the identity grid, then
// every node through ProPhoto -> Lab -> edits -> ProPhoto (clamped to 1).
// When the edits cannot be prepared the identity grid stays.
void BuildStyleColorTable(uint16_t* table, const std::vector<ColorCorrection>& corrections);

}  // namespace Nv::IC
