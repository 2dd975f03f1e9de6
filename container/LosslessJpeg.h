#pragma once
// Lossless-JPEG tile codec (the SOF3 process: Huffman-coded differences of
// predicted samples), as used by DNG files that store their sensor data as
// compressed tiles.
//
// Plain functions on an opaque handle; every failure is a negative return
// code, nothing is printed or thrown. A handle lives for one tile: open it on
// the tile's bytes (which must stay valid until it is closed), decode once,
// close. Handles share nothing, so tiles may be decoded on several threads.
//
// What the decoder accepts: one or two interleaved components, precision 2 to
// 16 bits, predictors 0 to 7, point transform 0, no restart intervals, every
// Huffman table the scan uses defined by a DHT segment. Anything else, and
// every structural inconsistency, is refused with LJ92_ERROR_CORRUPT.
#include <cstdint>

enum {
    LJ92_ERROR_NONE = 0,
    LJ92_ERROR_CORRUPT = -1,     // corrupt or unsupported data (or bad arguments)
    LJ92_ERROR_NO_MEMORY = -2,
    LJ92_ERROR_BAD_HANDLE = -3,
    LJ92_ERROR_TOO_WIDE = -4,    // encoder: a sample exceeds the bit depth or table
};

struct lj92_state;
typedef lj92_state* lj92;

// Parses the tile's header (SOI, SOF3, DHT, up to SOS). On success stores a new
// handle in *handle and writes the line length in samples (width x components,
// components interleaved), the height and the precision; on failure stores a
// null handle and keeps nothing allocated. Null output pointers are skipped.
int lj92_open(lj92* handle, const uint8_t* data, int length, int* width, int* height, int* bitDepth);

// Decodes the scan. For each of the first min(rowLimit, height) lines the first
// min(writeLength, line length) samples go to the target; the rest of a line
// is decoded for its length only. The target advances one sample per written
// sample and, after every writeLength written samples, by skipLength as well,
// so a tile lands at stride writeLength + skipLength. With a linearisation
// table every sample v becomes linearize[v]; v above lastIndex fails.
// The target must hold all the samples this writes; the stream itself is
// never read past its end.
int lj92_decode(lj92 handle, uint16_t* target, int writeLength, int skipLength, int rowLimit,
                const uint16_t* linearize, int lastIndex);

// Releases the handle; a null handle is allowed.
void lj92_close(lj92 handle);

// Encodes width x height samples of one component with predictor 6. Samples are
// read readLength at a time, skipping skipLength after each run. With a
// delinearisation table every sample v is replaced by delinearize[v] (v must
// be below delinearizeLength); each value must fit bitDepth bits. On success
// *encoded holds a malloc'ed buffer of *encodedLength bytes that the caller
// releases with free().
int lj92_encode(const uint16_t* image, int width, int height, int bitDepth, int readLength, int skipLength,
                const uint16_t* delinearize, int delinearizeLength, uint8_t** encoded, int* encodedLength);

// The same encoder with a chosen predictor (1 to 7) and one or two
// interleaved components (width counts samples per component; each component
// gets its own Huffman table).
int lj92_encode_with(const uint16_t* image, int width, int height, int components, int predictor, int bitDepth,
                     int readLength, int skipLength, const uint16_t* delinearize, int delinearizeLength,
                     uint8_t** encoded, int* encodedLength);
