#pragma once
// The libjpeg-turbo calls of the JPEG writer, each behind an error exit that
// returns.
//
// The library's standard error manager ends the process on a fatal error (an
// image side above 65500 pixels, a marker longer than a segment can hold, a
// failed write to a full disk). Here each call that can fail sets a jump
// target first; the error exit formats the library's message into the
// session and jumps back, and the call answers false. After a false answer
// the compressor is in no state to go on: the caller only destroys it.
//
// A longjmp skips destructors, so the frames it crosses hold plain C state
// only: the wrappers below and libjpeg itself. Callers are free to hold C++
// objects, since no jump leaves a wrapper.
//
// The session memory destination grows one malloc block and always knows
// where it is, so that a failed compression frees it exactly (the library's
// own memory destination loses track of a block it has replaced until it
// finishes).
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace Nv::OstrelC {

struct JpegSession {
    jpeg_compress_struct compressor;
    jpeg_error_mgr errorManager;
    jpeg_destination_mgr memoryDestination;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool created;
    // The memory destination's block (malloc), its size and the bytes used.
    unsigned char* block;
    std::size_t blockSize;
    std::size_t blockUsed;
};

// What the image is: its size, the components per pixel in memory and their
// colour space, and the quality of the quantisation tables (baseline).
struct JpegImageSettings {
    JDIMENSION width;
    JDIMENSION height;
    int components;
    J_COLOR_SPACE colorSpace;
    int quality;
};

// Creates the compressor with the returning error exit; message empty.
bool JpegCreate(JpegSession& session);

// Destination, defaults, quality (baseline), then jpeg_start_compress with
// every table: SOI and the JFIF APP0 segment are written.
bool JpegStartFile(JpegSession& session, std::FILE* file, const JpegImageSettings& settings);
bool JpegStartMemory(JpegSession& session, const JpegImageSettings& settings);

// One marker segment of length bytes (jpeg_write_marker); false when the
// library refuses it (longer than 65533 bytes) or the output fails.
bool JpegWriteMarker(JpegSession& session, int marker, const unsigned char* bytes, unsigned length);

// Writes rows [0, rows) of packed rows rowBytes apart, several per call.
// False on a library error; refused is set when a call took no row.
bool JpegWriteRows(JpegSession& session, const unsigned char* pixels, std::size_t rowBytes, JDIMENSION rows,
                   bool& refused);

// jpeg_finish_compress: the rest of the data and EOI, and the destination
// flushed.
bool JpegFinish(JpegSession& session);

// Destroys the compressor (when created); safe after any failure. The memory
// block stays with the session.
void JpegDestroy(JpegSession& session);

// Hands out the memory destination's block and its length, which the caller
// frees with free(); the session forgets it.
void JpegTakeBlock(JpegSession& session, unsigned char** bytes, unsigned long* size);

// Frees the memory destination's block, when the session still has one.
void JpegFreeBlock(JpegSession& session);

} // namespace Nv::OstrelC
