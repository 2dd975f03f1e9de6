// libjpeg-turbo behind error exits that return (see JpegCompressor.h).
//
// Every function that calls into the library sets its jump target first and
// holds nothing but plain values in its frame.
#include "C/Source/JpegCompressor.h"

#include <cstdlib>
#include <cstring>

namespace Nv::OstrelC {

namespace {

// First size of the memory destination's block; it doubles as needed.
constexpr std::size_t kFirstBlockSize = 64 * 1024;
// Rows handed to the library per call.
constexpr JDIMENSION kRowsPerCall = 16;

// Each callback below reaches its session through this cast. It is only sound when the compressor
// was created inside a JpegSession, because the cast relies on the compressor's address being the
// session's.
JpegSession& SessionOf(j_common_ptr common)
{
    // The compressor is the session's first member.
    return *reinterpret_cast<JpegSession*>(common);
}

// JpegCreate installs this in place of the library's exit. It formats the pending message into
// session.message and jumps to the target that the running wrapper set. That wrapper's setjmp then
// reads nonzero and the wrapper answers false. It never returns to the library.
[[noreturn]] void ErrorExit(j_common_ptr common)
{
    JpegSession& session = SessionOf(common);
    (*common->err->format_message)(common, session.message);
    std::longjmp(session.jump, 1);
}

// Called by jpeg_start_compress. It allocates only when no block exists, so a block left from an
// earlier run is rewritten from its start rather than allocated again.
void InitMemory(j_compress_ptr compressor)
{
    JpegSession& session = SessionOf(reinterpret_cast<j_common_ptr>(compressor));
    if (!session.block) {
        session.block = static_cast<unsigned char*>(std::malloc(kFirstBlockSize));
        // Out of memory goes through ErrorExit, so JpegStartMemory answers false with block still
        // null and blockSize still 0.
        if (!session.block)
            ERREXIT1(compressor, JERR_OUT_OF_MEMORY, 10);
        session.blockSize = kFirstBlockSize;
    }
    // Resetting the used count and the cursor means no bytes from an earlier run count as output.
    session.blockUsed = 0;
    session.memoryDestination.next_output_byte = session.block;
    session.memoryDestination.free_in_buffer = session.blockSize;
}

// The block is doubled with realloc and the cursor is pointed at the first new byte. For example,
// a full 65536-byte block becomes 131072 bytes, with the cursor at offset 65536 and 65536 bytes
// free. Bytes already written keep their offsets.
boolean EmptyMemory(j_compress_ptr compressor)
{
    JpegSession& session = SessionOf(reinterpret_cast<j_common_ptr>(compressor));
    // The library asks only when the whole block is full.
    const std::size_t size = session.blockSize * 2;
    // session.block is replaced only on success, so after a failed realloc the old block is still
    // recorded and JpegFreeBlock can release it.
    auto* grown = static_cast<unsigned char*>(std::realloc(session.block, size));
    if (!grown)
        ERREXIT1(compressor, JERR_OUT_OF_MEMORY, 10);
    session.block = grown;
    session.memoryDestination.next_output_byte = grown + session.blockSize;
    session.memoryDestination.free_in_buffer = size - session.blockSize;
    // blockSize changes last because the two lines above use the old size as the end of the
    // written data.
    session.blockSize = size;
    return TRUE;
}

void TermMemory(j_compress_ptr compressor)
{
    JpegSession& session = SessionOf(reinterpret_cast<j_common_ptr>(compressor));
    // Called by jpeg_finish_compress. The bytes used are the size less what is still free; for
    // example, 131072 with 20000 free gives 111072.
    session.blockUsed = session.blockSize - session.memoryDestination.free_in_buffer;
}

// Size and colour space are set before jpeg_set_defaults, which reads in_color_space to pick its
// defaults. Quality comes after, so its tables replace the defaults; TRUE limits them to baseline
// values.
void Configure(JpegSession& session, const JpegImageSettings& settings)
{
    jpeg_compress_struct& c = session.compressor;
    c.image_width = settings.width;
    c.image_height = settings.height;
    c.input_components = settings.components;
    c.in_color_space = settings.colorSpace;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, settings.quality, TRUE);
}

} // namespace

bool JpegCreate(JpegSession& session)
{
    // Zeroing comes first, so block is null and created is false before anything can fail. The
    // exit is hooked before jpeg_create_compress because that call can already fail.
    std::memset(&session, 0, sizeof session);
    session.compressor.err = jpeg_std_error(&session.errorManager);
    session.errorManager.error_exit = ErrorExit;
    // A jump back lands here with created still false, so JpegDestroy will not touch the library.
    if (setjmp(session.jump))
        return false;
    jpeg_create_compress(&session.compressor);
    session.created = true;
    return true;
}

bool JpegStartFile(JpegSession& session, std::FILE* file, const JpegImageSettings& settings)
{
    // Each wrapper sets its own target, because a jmp_buf filled by a frame that has returned
    // cannot be jumped to.
    if (setjmp(session.jump))
        return false;
    jpeg_stdio_dest(&session.compressor, file);
    Configure(session, settings);
    jpeg_start_compress(&session.compressor, TRUE);
    return true;
}

bool JpegStartMemory(JpegSession& session, const JpegImageSettings& settings)
{
    if (setjmp(session.jump))
        return false;
    // The callbacks are installed before jpeg_start_compress, because that call runs InitMemory.
    session.memoryDestination.init_destination = InitMemory;
    session.memoryDestination.empty_output_buffer = EmptyMemory;
    session.memoryDestination.term_destination = TermMemory;
    session.compressor.dest = &session.memoryDestination;
    Configure(session, settings);
    jpeg_start_compress(&session.compressor, TRUE);
    return true;
}

bool JpegWriteMarker(JpegSession& session, int marker, const unsigned char* bytes, unsigned length)
{
    if (setjmp(session.jump))
        return false;
    jpeg_write_marker(&session.compressor, marker, bytes, length);
    return true;
}

// Up to 16 row pointers are pointed at successive rows, and the loop advances by what the library
// took; for example, 40 rows go as 16, 16 and 8. A call that takes no row ends the loop with
// refused set and a true answer, since retrying would never advance.
bool JpegWriteRows(JpegSession& session, const unsigned char* pixels, std::size_t rowBytes, JDIMENSION rows,
                   bool& refused)
{
    // Cleared first, so a false answer from a jump never comes with a stale true.
    refused = false;
    if (setjmp(session.jump))
        return false;
    JSAMPROW pointers[kRowsPerCall];
    JDIMENSION done = 0;
    while (done < rows) {
        const JDIMENSION n = rows - done < kRowsPerCall ? rows - done : kRowsPerCall;
        for (JDIMENSION i = 0; i < n; ++i)
            pointers[i] = const_cast<JSAMPROW>(pixels + (done + i) * rowBytes);
        const JDIMENSION written = jpeg_write_scanlines(&session.compressor, pointers, n);
        if (written == 0) {
            refused = true;
            return true;
        }
        done += written;
    }
    return true;
}

bool JpegFinish(JpegSession& session)
{
    if (setjmp(session.jump))
        return false;
    jpeg_finish_compress(&session.compressor);
    return true;
}

void JpegDestroy(JpegSession& session)
{
    // created guards against destroying a compressor that JpegCreate never finished. Clearing it
    // makes a second call do nothing.
    if (session.created)
        jpeg_destroy_compress(&session.compressor);
    session.created = false;
}

void JpegTakeBlock(JpegSession& session, unsigned char** bytes, unsigned long* size)
{
    *bytes = session.block;
    *size = static_cast<unsigned long>(session.blockUsed);
    // Ownership passes to the caller. Zeroing the fields keeps JpegFreeBlock and a later
    // InitMemory away from the block that was handed out.
    session.block = nullptr;
    session.blockSize = 0;
    session.blockUsed = 0;
}

void JpegFreeBlock(JpegSession& session)
{
    // free does nothing with a null block, so this may follow JpegTakeBlock or a failure before
    // allocation.
    std::free(session.block);
    session.block = nullptr;
    session.blockSize = 0;
    session.blockUsed = 0;
}

} // namespace Nv::OstrelC
