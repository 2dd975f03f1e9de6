// Lossless-JPEG encoder: lj92_encode and lj92_encode_with.
//
// Two passes over the image: the first predicts every sample and counts the
// difference categories of each component, the second writes SOI, SOF3, one
// DHT segment with a table per component, SOS and the entropy-coded data.
// The output grows as needed: a noisy 16-bit image can take more than four
// bytes per sample once 0xFF bytes are stuffed.
#include "container/LosslessJpeg.h"

#include "container/LosslessJpegHuffman.h"
#include "container/LosslessJpegPredictor.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Difference category of a difference taken modulo 2^16: 16 for 32768,
// otherwise the bit length of its magnitude as a signed 16-bit value.
int Category(uint16_t diff) {
    // Category 16 has no extra bits: the decoder turns it into a difference of 32768 directly, so
    // 0x8000 must not be measured as a magnitude.
    if (diff == 0x8000) return 16;
    // The wrapped difference is read as signed. For example, 0xFFFD is -3, which has magnitude 3
    // and so category 2.
    int magnitude = static_cast<int16_t>(diff);
    if (magnitude < 0) magnitude = -magnitude;
    int bits = 0;
    while (magnitude) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

class EntropyWriter {
public:
    explicit EntropyWriter(std::vector<uint8_t>& out) : mOut(out) {}

    // Appends the low `length` bits (0..16) of value and sends out each completed byte, most
    // significant first. mCount stays below 8 between calls, so each byte is taken from the low
    // bits of mAcc.
    void Put(uint32_t value, int length) {
        mAcc = (mAcc << length) | (value & ((1u << length) - 1));
        mCount += length;
        while (mCount >= 8) {
            const uint8_t byte = static_cast<uint8_t>(mAcc >> (mCount - 8));
            mOut.push_back(byte);
            // The decoder's bit reader drops the byte that follows every 0xFF, so a data byte of
            // 0xFF must be followed by a zero.
            if (byte == 0xFF) mOut.push_back(0);  // stuffed zero
            mCount -= 8;
        }
    }
    // Pads the last byte with one bits.
    void Finish() {
        // For example, with 3 bits pending, Put(0x1F, 5) fills the byte, and one bits cannot be
        // mistaken for a shorter code.
        if (mCount > 0) Put((1u << (8 - mCount)) - 1, 8 - mCount);
    }

private:
    std::vector<uint8_t>& mOut;
    uint64_t mAcc = 0;
    int mCount = 0;
};

void PutU16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutMarker(std::vector<uint8_t>& out, uint8_t marker) {
    out.push_back(0xFF);
    out.push_back(marker);
}

}  // namespace

int lj92_encode_with(const uint16_t* image, int width, int height, int components, int predictor, int bitDepth,
                     int readLength, int skipLength, const uint16_t* delinearize, int delinearizeLength,
                     uint8_t** encoded, int* encodedLength) {
    // The output pointers are checked first because every later failure resets them to null and 0.
    if (!encoded || !encodedLength) return LJ92_ERROR_CORRUPT;
    *encoded = nullptr;
    *encodedLength = 0;
    // Width and height go into 16-bit SOF3 fields.
    if (!image || width < 1 || width > 65535 || height < 1 || height > 65535) return LJ92_ERROR_CORRUPT;
    if (components < 1 || components > 2 || predictor < 1 || predictor > 7) return LJ92_ERROR_CORRUPT;
    // Precision 2..16 is what the decoder accepts.
    if (bitDepth < 2 || bitDepth > 16 || readLength < 1 || skipLength < 0) return LJ92_ERROR_CORRUPT;

    try {
        const size_t line = size_t(width) * components;
        const size_t count = line * size_t(height);
        std::vector<uint16_t> samples(count);
        const uint16_t* src = image;
        int run = 0;
        // Gathers the samples into one dense image. With readLength 4 and skipLength 2, it reads
        // src[0..3], then src[6..9], and so on.
        for (size_t i = 0; i < count; ++i) {
            if (run == readLength) {
                src += skipLength;
                run = 0;
            }
            uint32_t v = *src++;
            ++run;
            if (delinearize) {
                // A negative table length counts as 0, so every sample fails.
                if (v >= static_cast<uint32_t>(delinearizeLength < 0 ? 0 : delinearizeLength))
                    return LJ92_ERROR_TOO_WIDE;
                v = delinearize[v];
            }
            // A value with any bit at or above bitDepth does not fit the declared precision.
            if (v >> bitDepth) return LJ92_ERROR_TOO_WIDE;
            samples[i] = static_cast<uint16_t>(v);
        }

        // Differences modulo 2^16, as the decoder adds them back.
        std::vector<uint16_t> diffs(count);
        uint64_t frequency[2][kLosslessJpegCategories] = {};
        WithLosslessJpegPredictor(predictor, [&]<int P>() {
            for (size_t r = 0; r < size_t(height); ++r) {
                const uint16_t* cur = samples.data() + r * line;
                // The first row has no row above, so the predictor gets null there.
                const uint16_t* prev = r ? cur - line : nullptr;
                for (size_t col = 0; col < line; ++col) {
                    const int px = LosslessJpegPrediction<P>(cur, prev, int(col), components, bitDepth);
                    const uint16_t d = static_cast<uint16_t>(cur[col] - px);
                    diffs[r * line + col] = d;
                    // Components are interleaved, so with two components the even columns count
                    // toward table 0 and the odd columns toward table 1.
                    ++frequency[col % components][Category(d)];
                }
            }
        });
        LosslessJpegHuffmanCode codes[2];
        for (int c = 0; c < components; ++c) codes[c] = MakeLosslessJpegHuffmanCode(frequency[c]);

        std::vector<uint8_t> out;
        // Only a starting size: the vector grows past it when the stuffed entropy data needs more.
        out.reserve(count * 2 + 256);
        PutMarker(out, 0xD8);  // SOI

        PutMarker(out, 0xC3);  // SOF3
        // The length field counts 2 bytes of length, 1 of precision, 2 of height, 2 of width and 1
        // of component count, then 3 bytes per component.
        PutU16(out, 8 + 3 * components);
        out.push_back(static_cast<uint8_t>(bitDepth));
        PutU16(out, static_cast<unsigned>(height));
        PutU16(out, static_cast<unsigned>(width));
        out.push_back(static_cast<uint8_t>(components));
        for (int c = 0; c < components; ++c) {
            out.push_back(static_cast<uint8_t>(c + 1));  // component id
            out.push_back(0x11);                         // no subsampling
            out.push_back(0);                            // no quantisation table
        }

        PutMarker(out, 0xC4);  // DHT: one table per component, identifier = component
        size_t dhtLength = 2;
        // Each table takes 1 identifier byte, 16 counts and its symbols.
        for (int c = 0; c < components; ++c) dhtLength += 17 + codes[c].symbols.size();
        PutU16(out, static_cast<unsigned>(dhtLength));
        for (int c = 0; c < components; ++c) {
            out.push_back(static_cast<uint8_t>(c));
            out.insert(out.end(), codes[c].counts, codes[c].counts + 16);
            out.insert(out.end(), codes[c].symbols.begin(), codes[c].symbols.end());
        }

        PutMarker(out, 0xDA);  // SOS
        // The length is 2 + Ns (1) + 2 per component + the three predictor and transform bytes.
        PutU16(out, 6 + 2 * components);
        out.push_back(static_cast<uint8_t>(components));
        for (int c = 0; c < components; ++c) {
            out.push_back(static_cast<uint8_t>(c + 1));
            // The decoder takes the table selector from the high nibble, so component c uses table
            // c.
            out.push_back(static_cast<uint8_t>(c << 4));
        }
        out.push_back(static_cast<uint8_t>(predictor));
        out.push_back(0);  // Se
        out.push_back(0);  // no point transform

        EntropyWriter bits(out);
        for (size_t i = 0; i < count; ++i) {
            const LosslessJpegHuffmanCode& code = codes[(i % line) % components];
            const uint16_t d = diffs[i];
            const int ssss = Category(d);
            bits.Put(code.code[ssss], code.length[ssss]);
            // Categories 0 and 16 carry no extra bits.
            if (ssss > 0 && ssss < 16) {
                const int s = static_cast<int16_t>(d);
                // A negative s is written as s + 2^ssss - 1. For example, -3 in category 2 becomes
                // 00, and the decoder sees 0 < 2 and computes 0 - 3. A positive 3 becomes 11.
                bits.Put(static_cast<uint32_t>(s > 0 ? s : s + (1 << ssss) - 1), ssss);
            }
        }
        bits.Finish();
        PutMarker(out, 0xD9);  // EOI

        // The length is returned through an int.
        if (out.size() > static_cast<size_t>(INT32_MAX)) return LJ92_ERROR_NO_MEMORY;
        // The result is copied into a malloc'ed block so the caller can release it with free().
        auto* buffer = static_cast<uint8_t*>(std::malloc(out.size()));
        if (!buffer) return LJ92_ERROR_NO_MEMORY;
        std::memcpy(buffer, out.data(), out.size());
        *encoded = buffer;
        *encodedLength = static_cast<int>(out.size());
        return LJ92_ERROR_NONE;
    } catch (const std::bad_alloc&) {
        return LJ92_ERROR_NO_MEMORY;
    }
}

int lj92_encode(const uint16_t* image, int width, int height, int bitDepth, int readLength, int skipLength,
                const uint16_t* delinearize, int delinearizeLength, uint8_t** encoded, int* encodedLength) {
    // Fixes one component and predictor 6.
    return lj92_encode_with(image, width, height, 1, 6, bitDepth, readLength, skipLength, delinearize,
                            delinearizeLength, encoded, encodedLength);
}
