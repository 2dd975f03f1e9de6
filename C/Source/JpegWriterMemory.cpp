// The thumbnail's JPEG, compressed into memory.
#include "C/Source/JpegWriterMemory.h"

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/JpegCompressor.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC {

bool encode_jpeg_to_memory(unsigned char* pixels, int width, int height, int quality, int components,
                           unsigned long* size, unsigned char** bytes)
{
    // Null out-pointers answer false with nothing recorded. Otherwise both outputs are cleared
    // first, so every later false leaves *bytes null and *size 0.
    if (!size || !bytes)
        return false;
    *size = 0;
    *bytes = nullptr;
    // The library refuses a side of 0 or one that does not fit, but would
    // read through a null block.
    if (!pixels) {
        OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCJpegWriter, ErrorText::kArgNull);
        return false;
    }

    JpegSession session;
    const JpegImageSettings settings{static_cast<JDIMENSION>(width), static_cast<JDIMENSION>(height), components,
                                     components == 3 ? JCS_RGB : JCS_GRAYSCALE, quality};
    bool refused = false;
    // The chain stops at the first failing step. A refused row makes done false without a library
    // message, and the refused flag then selects the compression-failed code below.
    const bool done = JpegCreate(session) && JpegStartMemory(session, settings) &&
                      JpegWriteRows(session, pixels, static_cast<std::size_t>(width) * components,
                                    static_cast<JDIMENSION>(height), refused) &&
                      !refused && JpegFinish(session);
    if (!done) {
        if (refused)
            OSTREL_SDK_ERROR(ErrorCode::CompressionFailed, ErrorUnit::kCJpegWriter, ErrorText::kCompressBufferFailed);
        else
            OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCJpegWriter, ErrorText::kLibJpegError,
                             session.message);
        // The compressor and any partly written block are both released, whichever step stopped.
        JpegDestroy(session);
        JpegFreeBlock(session);
        return false;
    }
    JpegDestroy(session);
    // Destroying the compressor leaves the block with the session, which then hands it out.
    JpegTakeBlock(session, bytes, size);
    return true;
}

} // namespace Nv::OstrelC
