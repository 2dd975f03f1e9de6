// Lossless-JPEG tile decoder: lj92_open, lj92_decode, lj92_close.
//
// The marker segments are parsed with the bounds-checked ByteStream; running
// out of data anywhere in them is a corrupt tile. The entropy-coded data is
// read by LosslessJpegBitReader, which never reads outside the tile.
#include "container/LosslessJpeg.h"

#include "container/LosslessJpegBitReader.h"
#include "container/LosslessJpegHuffman.h"
#include "container/LosslessJpegPredictor.h"
#include "runtime/ByteStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

struct lj92_state {
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    uint64_t scanStart = 0;  // offset of the SOS segment's length field
    int width = 0;           // samples per line of one component
    int height = 0;
    int precision = 0;
    int components = 0;
    LosslessJpegHuffmanTable tables[4];
    std::vector<uint16_t> rows;  // two lines: the one being decoded and the one above
};

namespace {

constexpr uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOF3 = 0xC3, kDHT = 0xC4, kSOS = 0xDA, kDRI = 0xDD;

// Moves the stream just past the next 0xFF at or after its position; false
// when there is none.
bool SkipPastNextFF(ByteStream& bs) {
    const uint64_t from = bs.Position();
    const void* hit = std::memchr(bs.Data() + from, 0xFF, bs.Remaining());
    if (!hit) return false;
    bs.Seek(static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - bs.Data()) + 1);
    return true;
}

int ParseFrame(lj92_state& st, ByteStream seg) {
    st.precision = seg.U8();
    st.height = seg.U16();
    st.width = seg.U16();
    st.components = seg.U8();
    // Precision 1 has no room for the predictor's start value; lines of zero
    // length or height (no DNL support) would decode nothing.
    if (st.components < 1 || st.components > 2) return LJ92_ERROR_CORRUPT;
    if (st.precision < 2 || st.precision > 16) return LJ92_ERROR_CORRUPT;
    if (st.width == 0 || st.height == 0) return LJ92_ERROR_CORRUPT;
    return LJ92_ERROR_NONE;
}

// Every table of the segment; each replaces the table of its identifier (the
// class nibble is irrelevant to a lossless scan).
int ParseHuffmanTables(lj92_state& st, ByteStream seg) {
    while (seg.Remaining() > 0) {
        const int id = seg.U8() & 3;
        const uint8_t* counts = seg.Take(16);
        uint64_t total = 0;
        for (int i = 0; i < 16; ++i) total += counts[i];
        if (!seg.Has(total)) return LJ92_ERROR_CORRUPT;  // symbol list longer than the segment
        const uint8_t* symbols = seg.Take(total);
        if (!BuildLosslessJpegHuffmanTable(counts, symbols, st.tables[id])) return LJ92_ERROR_CORRUPT;
    }
    return LJ92_ERROR_NONE;
}

// SOI, then segments up to the scan. A tile must have a frame header and a
// scan; an image that ends (EOI) before either is refused.
int ParseHeader(lj92_state& st) {
    ByteStream bs(st.data, st.length, Endian::Big);
    if (!SkipPastNextFF(bs) || bs.U8() != kSOI) return LJ92_ERROR_CORRUPT;
    bool haveFrame = false;
    for (;;) {
        if (!SkipPastNextFF(bs)) return LJ92_ERROR_CORRUPT;
        const uint8_t marker = bs.U8();
        if (marker == kEOI) return LJ92_ERROR_CORRUPT;
        const uint64_t segStart = bs.Position();
        const uint16_t length = bs.U16();
        if (length < 2) return LJ92_ERROR_CORRUPT;  // would not move the parser on
        const ByteStream seg = bs.SubStream(segStart + 2, length - 2u);
        int code = LJ92_ERROR_NONE;
        switch (marker) {
        case kSOF3:
            code = ParseFrame(st, seg);
            haveFrame = true;
            break;
        case kDHT:
            code = ParseHuffmanTables(st, seg);
            break;
        case kSOS:
            if (!haveFrame) return LJ92_ERROR_CORRUPT;
            st.scanStart = segStart;
            return LJ92_ERROR_NONE;
        case kDRI: {
            // Restart markers inside the scan are not handled.
            ByteStream dri = seg;
            if (dri.U16() != 0) return LJ92_ERROR_CORRUPT;
            break;
        }
        default:  // other markers, other frame types included, are skipped
            break;
        }
        if (code != LJ92_ERROR_NONE) return code;
        bs.Seek(segStart + length);
    }
}

struct ScanRequest {
    const LosslessJpegHuffmanTable* table[2];
    int predictor;
    const uint8_t* entropyBegin;
    uint16_t* target;
    int writeLength;
    int64_t skipLength;
    int writeCols;
    int rows;
    const uint16_t* linearize;
    int lastIndex;
};

int ReadScanHeader(const lj92_state& st, ScanRequest& req) {
    ByteStream bs(st.data, st.length, Endian::Big);
    const uint16_t length = bs.U16At(st.scanStart);
    ByteStream seg = bs.SubStream(st.scanStart + 2, length - 2u);
    const int ns = seg.U8();
    if (ns != st.components) return LJ92_ERROR_CORRUPT;
    for (int i = 0; i < ns; ++i) {
        seg.U8();  // component selector: components are taken in frame order
        const int td = std::min(seg.U8() >> 4, 3);
        if (!st.tables[td].Defined()) return LJ92_ERROR_CORRUPT;
        req.table[i] = &st.tables[td];
    }
    req.predictor = seg.U8();
    seg.U8();  // end of spectral selection: unused by the lossless process
    const int approximation = seg.U8();
    if (req.predictor > 7) return LJ92_ERROR_CORRUPT;
    if ((approximation & 15) != 0) return LJ92_ERROR_CORRUPT;  // point transforms are not supported
    req.entropyBegin = st.data + st.scanStart + length;
    return LJ92_ERROR_NONE;
}

template <int Predictor>
int DecodeScan(lj92_state& st, const ScanRequest& req) {
    LosslessJpegBitReader br(req.entropyBegin, st.data + st.length);
    const int comps = st.components;
    const int line = st.width * comps;
    const int64_t total = int64_t{req.writeCols} * req.rows;
    uint16_t* cur = st.rows.data();
    uint16_t* other = cur + line;
    const uint16_t* prev = nullptr;
    uint16_t* target = req.target;
    int64_t written = 0;
    int run = 0;

    for (int r = 0; r < req.rows; ++r) {
        for (int col = 0; col < line; ++col) {
            const LosslessJpegHuffmanTable& t = *req.table[comps == 2 ? (col & 1) : 0];
            const uint16_t entry = t.lookup[br.Peek(t.bits)];
            br.Consume(entry & 0xFF);
            const int ssss = entry >> 8;
            if (col < req.writeCols) {
                int diff = 0;
                if (ssss == 16) {
                    diff = 32768;
                } else if (ssss > 0) {
                    const int v = static_cast<int>(br.Read(ssss));
                    diff = v >= (1 << (ssss - 1)) ? v : v - ((1 << ssss) - 1);
                }
                const int px = LosslessJpegPrediction<Predictor>(cur, prev, col, comps, st.precision);
                uint16_t sample = static_cast<uint16_t>(px + diff);
                cur[col] = sample;
                if (req.linearize) {
                    if (sample > req.lastIndex) return LJ92_ERROR_CORRUPT;
                    sample = req.linearize[sample];
                }
                if (run == req.writeLength) {
                    target += req.skipLength;
                    run = 0;
                }
                *target++ = sample;
                ++run;
                if (++written == total) return LJ92_ERROR_NONE;
            } else if (ssss != 16) {
                br.Read(ssss);  // beyond the written part: length only
            }
            if (br.ConsumedPastEnd() > 8) return LJ92_ERROR_CORRUPT;  // the tile ended early
        }
        prev = cur;
        std::swap(cur, other);
    }
    return LJ92_ERROR_NONE;
}

}  // namespace

int lj92_open(lj92* handle, const uint8_t* data, int length, int* width, int* height, int* bitDepth) {
    if (!handle) return LJ92_ERROR_BAD_HANDLE;
    *handle = nullptr;
    if (!data || length <= 0) return LJ92_ERROR_CORRUPT;
    try {
        auto st = std::make_unique<lj92_state>();
        st->data = data;
        st->length = static_cast<uint64_t>(length);
        if (const int code = ParseHeader(*st); code != LJ92_ERROR_NONE) return code;
        const size_t line = size_t(st->width) * st->components;
        st->rows.assign(2 * line, 0);
        if (width) *width = static_cast<int>(line);
        if (height) *height = st->height;
        if (bitDepth) *bitDepth = st->precision;
        *handle = st.release();
        return LJ92_ERROR_NONE;
    } catch (const ByteStreamError&) {
        return LJ92_ERROR_CORRUPT;
    } catch (const std::bad_alloc&) {
        return LJ92_ERROR_NO_MEMORY;
    }
}

int lj92_decode(lj92 handle, uint16_t* target, int writeLength, int skipLength, int rowLimit,
                const uint16_t* linearize, int lastIndex) {
    if (!handle) return LJ92_ERROR_BAD_HANDLE;
    lj92_state& st = *handle;
    try {
        ScanRequest req{};
        if (const int code = ReadScanHeader(st, req); code != LJ92_ERROR_NONE) return code;
        req.writeCols = std::min(writeLength, st.width * st.components);
        req.rows = std::min(rowLimit, st.height);
        if (req.writeCols <= 0 || req.rows <= 0) return LJ92_ERROR_NONE;
        if (!target) return LJ92_ERROR_CORRUPT;
        req.target = target;
        req.writeLength = writeLength;
        req.skipLength = skipLength;
        req.linearize = linearize;
        req.lastIndex = lastIndex;
        return WithLosslessJpegPredictor(req.predictor, [&]<int P>() { return DecodeScan<P>(st, req); });
    } catch (const ByteStreamError&) {
        return LJ92_ERROR_CORRUPT;
    }
}

void lj92_close(lj92 handle) { delete handle; }
