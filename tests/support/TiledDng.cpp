// Lossless-JPEG DNG builder; see TiledDng.h.
#include "support/TiledDng.h"

#include "container/LosslessJpeg.h"
#include "support/TiffWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace ostrel_test {

TiledDng BuildTiledDng(const TiledDngSpec& spec) {
    const unsigned W = spec.width, H = spec.height, tw = spec.tileWidth, tl = spec.tileLength;
    TiledDng d;
    d.samples.resize(W * H);
    // The seed depends only on width and height, so the same spec always yields the same samples,
    // each in 2000..6095.
    std::mt19937 rng(W * 131 + H);
    for (auto& s : d.samples) s = static_cast<uint16_t>(rng() % 4096 + 2000);
    std::vector<std::vector<uint8_t>> tiles;
    // Predictors run 1, 2, ..., 7 and then wrap back to 1, one per tile in row-major order, so a
    // frame with seven or more tiles exercises every predictor.
    int predictor = 1;
    // Edge tiles are padded with zeros. With the default 20 x 12 frame and 8 x 8 tiles, this gives
    // 3 x 2 = 6 tiles, and the right-hand tiles hold zeros in columns 20..23.
    for (unsigned ty = 0; ty < H; ty += tl)
        for (unsigned tx = 0; tx < W; tx += tw) {
            std::vector<uint16_t> tile(tw * tl, 0);
            for (unsigned y = 0; y < tl; ++y)
                for (unsigned x = 0; x < tw; ++x)
                    if (ty + y < H && tx + x < W) tile[y * tw + x] = d.samples[(ty + y) * W + tx + x];
            uint8_t* encoded = nullptr;
            int length = 0;
            EXPECT_EQ(lj92_encode_with(tile.data(), static_cast<int>(tw), static_cast<int>(tl), 1, predictor, 16,
                                       static_cast<int>(tw), 0, nullptr, 0, &encoded, &length),
                      LJ92_ERROR_NONE);
            predictor = predictor % 7 + 1;
            std::vector<uint8_t> bytes(encoded, encoded + length);
            std::free(encoded);
            // `tiles.size()` is the index of the tile being added, so `corruptTile` counts tiles
            // in row-major order; that tile keeps only its first third.
            if (static_cast<int>(tiles.size()) == spec.corruptTile) bytes.resize(bytes.size() / 3);
            tiles.push_back(std::move(bytes));
        }
    // Only trailing tiles are dropped; a negative count, or one no smaller than the number of
    // tiles, leaves the table whole.
    if (spec.namedTiles >= 0 && static_cast<size_t>(spec.namedTiles) < tiles.size())
        tiles.resize(static_cast<size_t>(spec.namedTiles));
    TiffIfd ifd;
    ifd.Image(0, W, H, 16, 1, 32803).Short(kTagCompression, {7});
    // A non-zero `declaredLength` changes only the TileLength field; each tile is still encoded
    // with `tl` rows.
    ifd.Tiles(tw, spec.declaredLength != 0 ? spec.declaredLength : tl, tiles).DngVersion();
    d.bytes = TiffWriter(spec.bigEndian).Write({ifd});
    return d;
}

}  // namespace ostrel_test
