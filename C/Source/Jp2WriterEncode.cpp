// The JP2 writer's codestream: the bitmap through OpenJPEG into the file.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>

#include <openjpeg.h>

#include "C/Source/ImageExportCommon.h"
#include "C/Source/Jp2Writer.h"

namespace Nv::OstrelC {

namespace {

// The encoder stream buffers 1048576 bytes before each call to the write function.
constexpr OPJ_SIZE_T kStreamBufferSize = 1048576;
// The encoder's own default number of resolutions.
constexpr int kMostResolutions = 6;
// A writable array because the encoder parameters hold the comment through a non-const char
// pointer.
char kComment[] = "Exported by Ostrel";

// Compression ratio of the single quality layer; 0 keeps every bit.
float LayerRatio(std::uint32_t level, std::uint32_t width, std::uint32_t height)
{
    switch (level) {
    case 0: return 0.0f;
    case 1: return 4.0f;
    case 3: return 16.0f;
    // Any level other than 0, 1 or 3 lands here: 800 x 600 gets 6 because the height is 600, while
    // 1024 x 768 gets 8.
    default: return width <= 600 || height <= 600 ? 6.0f : 8.0f;
    }
}

// Each resolution halves the image; the encoder refuses a level that leaves
// a side with nothing, so small images get fewer.
int Resolutions(std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t shorter = std::min(width, height);
    // For a shorter side of 50, bit_width gives 6; for 16 it gives 5.
    const int levels = std::bit_width(shorter); // floor(log2(shorter)) + 1
    // Capped at the encoder default: a 20 x 20 image gets 5, a 4000 x 3000 image gets 6.
    return std::min(kMostResolutions, levels);
}

// Spreads interleaved packed pixels into one plane per component, widening each unsigned sample to
// OPJ_INT32.
template <class T>
void CopyPlanes(const BitmapImageRep& image, const SampleOrder& order, opj_image_t& planes)
{
    const T* pixel = reinterpret_cast<const T*>(image.data);
    const std::size_t count = std::size_t{image.width} * image.height;
    const int sources[4] = {order.red, order.green, order.blue, order.alpha};
    // Grey pixels are one sample each, so the plane is a straight copy.
    if (order.samples == 1) {
        OPJ_INT32* grey = planes.comps[0].data;
        for (std::size_t i = 0; i < count; ++i)
            grey[i] = pixel[i];
        return;
    }
    // Plane c takes the sample at offset sources[c] of every pixel, stepping by the pixel's sample
    // count, so the planes come out R, G, B (and alpha as the fourth) whatever the memory order.
    for (OPJ_UINT32 c = 0; c < planes.numcomps; ++c) {
        OPJ_INT32* plane = planes.comps[c].data;
        const T* sample = pixel + sources[c];
        for (std::size_t i = 0; i < count; ++i, sample += order.samples)
            plane[i] = *sample;
    }
}

// Skips relative to the current position and reports the skipped count, or -1 when the seek fails.
OPJ_OFF_T SkipJp2Stream(OPJ_OFF_T bytes, void* file)
{
    return fseeko(static_cast<std::FILE*>(file), bytes, SEEK_CUR) == 0 ? bytes : -1;
}

} // namespace

std::size_t WriteJp2Stream(void* buffer, std::size_t size, void* file)
{
    const std::size_t written = std::fwrite(buffer, 1, size, static_cast<std::FILE*>(file));
    // A short count would make the stream try the rest again, for ever on a
    // full disk: report the failure instead.
    return written == size ? written : static_cast<std::size_t>(-1);
}

void Jp2ErrorHandler(const char* message, void* client)
{
    (void)client;
    std::printf("error %s\r\r", message);
}

void Jp2WarningHandler(const char* message, void* client)
{
    (void)client;
    std::printf("warning %s\r\r", message);
}

void Jp2InfoHandler(const char* message, void* client)
{
    (void)client;
    std::printf("info %s\r\r", message);
}

// Re-checks the format's sample count and the precision against the values Export stored, so it
// refuses a bitmap that differs from the one Export set up.
bool CJp2Writer::WriteCompressedData(BitmapImageRep* image, Jp2Config* options, std::FILE* file)
{
    SampleOrder order;
    if (!GetSampleOrder(image->format, order) || order.samples != m_SamplesInMemory ||
        (m_Precision != 8 && m_Precision != 16) || (m_Precision == 16) != (image->bitsPerSample == 16))
        return false;

    // Null until created, so the cleanup after the try releases only what was made.
    opj_image_t* planes = nullptr;
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    bool encoded = false;
    try {
        opj_cparameters_t parameters;
        opj_set_default_encoder_parameters(&parameters);
        parameters.tcp_numlayers = 1;
        // Rate-based allocation with a single layer: the layer's ratio alone sets the size.
        parameters.cp_disto_alloc = 1;
        parameters.tcp_rates[0] = LayerRatio(options->compressionLevel, image->width, image->height);
        parameters.numresolution = Resolutions(image->width, image->height);
        parameters.cp_comment = kComment;

        // Room for four components; only the first m_Components are filled.
        opj_image_cmptparm_t components[4] = {};
        for (int c = 0; c < m_Components; ++c) {
            components[c].dx = static_cast<OPJ_UINT32>(parameters.subsampling_dx);
            components[c].dy = static_cast<OPJ_UINT32>(parameters.subsampling_dy);
            components[c].w = image->width;
            components[c].h = image->height;
            components[c].prec = static_cast<OPJ_UINT32>(m_Precision);
            components[c].sgnd = 0;
        }
        planes = opj_image_create(static_cast<OPJ_UINT32>(m_Components), components,
                                  static_cast<OPJ_COLOR_SPACE>(m_ColorSpace));
        // A null image from the library skips everything below and leaves encoded false.
        if (planes) {
            planes->x0 = static_cast<OPJ_UINT32>(parameters.image_offset_x0);
            planes->y0 = static_cast<OPJ_UINT32>(parameters.image_offset_y0);
            planes->x1 = planes->x0 + image->width;
            planes->y1 = planes->y0 + image->height;
            if (m_Precision == 16)
                CopyPlanes<std::uint16_t>(*image, order, *planes);
            else
                CopyPlanes<std::uint8_t>(*image, order, *planes);

            // A bare J2K codestream, because Export has already written the JP2 boxes around it.
            codec = opj_create_compress(OPJ_CODEC_J2K);
            if (codec) {
                opj_set_error_handler(codec, Jp2ErrorHandler, nullptr);
                opj_set_warning_handler(codec, Jp2WarningHandler, nullptr);
                opj_set_info_handler(codec, Jp2InfoHandler, nullptr);
                const bool ready = opj_setup_encoder(codec, &parameters, planes);
                // The encoder's threads work on code blocks of their own and
                // give the same codestream for any count. A library built
                // without threads refuses the count and encodes on the
                // calling thread.
                if (ready)
                    opj_codec_set_threads(codec, static_cast<int>(std::min<std::uint32_t>(options->threads, INT_MAX)));
                // OPJ_FALSE makes an output stream.
                stream = ready ? opj_stream_create(kStreamBufferSize, OPJ_FALSE) : nullptr;
                if (ready && !stream)
                    std::fprintf(stderr, "failed to create stream\n");
                if (stream) {
                    // No free function is given: the FILE stays open for Export to close.
                    opj_stream_set_user_data(stream, file, nullptr);
                    opj_stream_set_write_function(stream, WriteJp2Stream);
                    opj_stream_set_skip_function(stream, SkipJp2Stream);
                    // The three steps short-circuit, so a failed start skips the encode and the
                    // end.
                    encoded = opj_start_compress(codec, planes, stream) && opj_encode(codec, stream) &&
                              opj_end_compress(codec, stream);
                }
            }
        }
    } catch (const std::exception& e) {
        std::printf("JP2 write error: %s\n", e.what());
        encoded = false;
    }
    // Released in reverse order of creation, on success and failure alike.
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    if (planes)
        opj_image_destroy(planes);
    return encoded;
}

} // namespace Nv::OstrelC
