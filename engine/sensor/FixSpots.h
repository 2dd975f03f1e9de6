#pragma once
// Defect-pixel repair: every pixel of the calibration's spot list is replaced
// by an estimate from nearby pixels of the same Bayer colour that are not
// themselves defective.
//
// Lists of up to 65,535 defects get two passes: a robust estimate from the
// nearest good neighbours of the same colour (rings of growing distance,
// then sparse pixels 6 and 12 away), and a refinement that scales the
// defect's vertical (and, for one colour class, horizontal) neighbours of
// the other colour by the ratios seen at the four diagonal points two pixels
// away. Defects are visited in a scattered order (a bit-reversal of their
// sorted positions) and a repaired pixel is removed from the defect set at
// once, so that a cluster is filled from its edges inwards rather than along
// the rows. Longer lists get one simpler pass; lists longer than 1,048,576
// are cut to that length with a message.
//
// The list comes from a file and is not trusted: a defect whose position, or
// any pixel its repair would read, lies outside the frame is left alone, and
// the number of such defects is printed once per call. Runs on the calling
// thread: the result depends on the visiting order.
#include "engine/foundation/BitmapImageRep.h"

#include <cstdint>
#include <vector>

class CCalibrationData;

namespace Nv::IC {

// Lists of this many defects and more take the one-pass repair.
inline constexpr int kFixSpotsLongList = 65536;
// At most this many defects are repaired.
inline constexpr int kFixSpotsMaxSpots = 1048576;

// Repairs the frame in place from the calibration's spot list.
void FixSpots(const CCalibrationData& calibration, NvBitmapImageRep* frame);

// The order in which the defects at positions 0 .. n - 1 of the sorted list
// are visited (for n = 10: 0, 1, 9, 5, 8, 3, 4, 7, 6, 2).
std::vector<uint32_t> FixSpotsProcessingOrder(uint32_t n);

// A set of 32-bit pixel keys ((x << 16) | y) in 4096 hashed buckets; the
// two-pass repair asks it whether a neighbour is defective. Filled once by
// init; afterwards keys can only be asked for and erased.
class simple32set {
public:
    simple32set();
    ~simple32set();
    simple32set(const simple32set&) = delete;
    simple32set& operator=(const simple32set&) = delete;

    // Fills the set with `count` keys (a key given twice is stored twice).
    // Throws the C string "simple32set::simple32set: out of memory" or
    // "simple32set::simple32set: realloc() failed." when memory runs out.
    void init(const unsigned int* keys, int count);
    bool ismember(unsigned int key) const;
    // Removes every copy of the key.
    void erase(unsigned int key);

    static unsigned int Bucket(unsigned int key);

private:
    void Clear();
    // Each bucket: null, or word 0 = stored keys + 1 followed by the keys.
    unsigned int* m_Buckets[4096];
};

// Comparators for std::qsort over int and signed 64-bit values.
int QSortIntCompare(const void* a, const void* b);
int QSortInt64Compare(const void* a, const void* b);

}  // namespace Nv::IC
