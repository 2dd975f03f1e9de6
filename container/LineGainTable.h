#pragma once
// The line-gain table of a capture (capture tag 608): one gain per sensor-frame
// row as a signed 16-bit value, 16384 = gain 1.0.
//
// Its size is checked against the frame before anything reads it, so a table
// too short for the frame is never indexed past its end.
#include <cstdint>

constexpr uint32_t kTagLineGainTable = 608;
constexpr int kLineGainOne = 16384;

// True when a table of `bytes` bytes holds exactly one gain per row of a frame
// of `frameHeight` rows (and the frame has rows).
bool LineGainTableFitsFrame(uint64_t bytes, uint32_t frameHeight);
