#pragma once
// Lossless-JPEG DNGs for tests: a CFA frame of W x H 16-bit samples stored
// in tiles of tw x tl (edge tiles padded with zeros), each tile encoded with
// its own predictor (1 to 7 in turn), together with the samples a decoder
// must give. A tile can be cut short, the TileLength written can differ
// from the tiles' real length, and the tile table can name fewer tiles than
// were encoded, so that damaged files are built from the same spec.
#include <cstdint>
#include <vector>

namespace ostrel_test {

struct TiledDngSpec {
    unsigned width = 20, height = 12;
    unsigned tileWidth = 8, tileLength = 8;
    bool bigEndian = false;
    int corruptTile = -1;        // this tile keeps only its first third
    unsigned declaredLength = 0; // TileLength written (0: the real one)
    int namedTiles = -1;         // tiles the table names (-1: all)
};

struct TiledDng {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> samples;  // row by row, width x height
};

TiledDng BuildTiledDng(const TiledDngSpec& spec);

}  // namespace ostrel_test
