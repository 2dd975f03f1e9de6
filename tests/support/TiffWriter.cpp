/*
 * Builds TIFF files in memory for tests from TiffIfd descriptions. The TiffIfd builders append
 * typed fields, with strips, tiles, SubIFDs and an Exif IFD kept apart as linked fields.
 * TiffWriter::Write writes the header, then each IFD of the chain through EmitIfd, which lays down
 * the entries, then the out-of-line data, the strips and the child IFDs, patching each offset once
 * its position is known. Linked fields are written as zero placeholders and patched later. The
 * free functions patch bytes in a finished file and encode 16-bit samples.
 */
#include "support/TiffWriter.h"

#include "support/ByteWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ostrel_test {

namespace {

// A field with no values yet; the caller fills values or bytes.
TiffFieldValue Field(uint16_t tag, uint16_t type, uint32_t count) {
    TiffFieldValue f;
    f.tag = tag;
    f.type = type;
    f.count = count;
    return f;
}

// The field's data in the file's byte order.
std::vector<uint8_t> Encode(const TiffFieldValue& f, bool big) {
    // Raw bytes and the byte-like types pass through as given; numeric types are taken from values
    // in the file's byte order. Two SHORTs {1, 2} in a big-endian file give 00 01 00 02.
    if (f.raw) return f.bytes;
    ByteWriter w(big);
    switch (f.type) {
    case kTiffByte:
    case kTiffAscii:
    case kTiffSByte:
    case kTiffUndefined:
        return f.bytes;
    case kTiffShort:
    case kTiffSShort:
        for (uint64_t v : f.values) w.U16(static_cast<uint16_t>(v));
        break;
    case kTiffLong:
    case kTiffSLong:
    case kTiffFloat:
    case kTiffIfdType:
    case kTiffRational:
    case kTiffSRational:
        for (uint64_t v : f.values) w.U32(static_cast<uint32_t>(v));
        break;
    case kTiffDouble:
        for (uint64_t v : f.values) w.U64(v);
        break;
    default:
        throw std::invalid_argument("TiffWriter: no encoding for this type; use RawField");
    }
    return w.Take();
}

// Data too large for the value field, kept until the entries are written.
struct Pending {
    size_t valueField;  // where the entry's value/offset word lies
    std::vector<uint8_t> data;
};


}  // namespace

// Fields keep this insertion order when the IFD is told to keep order.
TiffIfd& TiffIfd::Add(TiffFieldValue f) {
    mFields.push_back(std::move(f));
    return *this;
}

TiffIfd& TiffIfd::Byte(uint16_t tag, std::vector<uint8_t> v) {
    auto f = Field(tag, kTiffByte, static_cast<uint32_t>(v.size()));
    f.bytes = std::move(v);
    return Add(std::move(f));
}

TiffIfd& TiffIfd::Short(uint16_t tag, std::vector<uint16_t> v) {
    auto f = Field(tag, kTiffShort, static_cast<uint32_t>(v.size()));
    f.values.assign(v.begin(), v.end());
    return Add(std::move(f));
}

TiffIfd& TiffIfd::Long(uint16_t tag, std::vector<uint32_t> v) {
    auto f = Field(tag, kTiffLong, static_cast<uint32_t>(v.size()));
    f.values.assign(v.begin(), v.end());
    return Add(std::move(f));
}

TiffIfd& TiffIfd::SLong(uint16_t tag, std::vector<int32_t> v) {
    auto f = Field(tag, kTiffSLong, static_cast<uint32_t>(v.size()));
    for (int32_t x : v) f.values.push_back(static_cast<uint32_t>(x));
    return Add(std::move(f));
}

TiffIfd& TiffIfd::Rational(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v) {
    auto f = Field(tag, kTiffRational, static_cast<uint32_t>(v.size()));
    for (auto [n, d] : v) {
        f.values.push_back(n);
        f.values.push_back(d);
    }
    return Add(std::move(f));
}

TiffIfd& TiffIfd::SRational(uint16_t tag, std::vector<std::pair<int32_t, int32_t>> v) {
    auto f = Field(tag, kTiffSRational, static_cast<uint32_t>(v.size()));
    for (auto [n, d] : v) {
        f.values.push_back(static_cast<uint32_t>(n));
        f.values.push_back(static_cast<uint32_t>(d));
    }
    return Add(std::move(f));
}

TiffIfd& TiffIfd::Float(uint16_t tag, std::vector<float> v) {
    auto f = Field(tag, kTiffFloat, static_cast<uint32_t>(v.size()));
    for (float x : v) {
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        f.values.push_back(bits);
    }
    return Add(std::move(f));
}

TiffIfd& TiffIfd::Double(uint16_t tag, std::vector<double> v) {
    auto f = Field(tag, kTiffDouble, static_cast<uint32_t>(v.size()));
    for (double x : v) {
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        f.values.push_back(bits);
    }
    return Add(std::move(f));
}

TiffIfd& TiffIfd::Ascii(uint16_t tag, const std::string& text) {
    // The count includes the terminating zero: "ab" has count 3.
    auto f = Field(tag, kTiffAscii, static_cast<uint32_t>(text.size() + 1));
    f.bytes.assign(text.begin(), text.end());
    f.bytes.push_back(0);
    return Add(std::move(f));
}

TiffIfd& TiffIfd::Undefined(uint16_t tag, std::vector<uint8_t> v) {
    auto f = Field(tag, kTiffUndefined, static_cast<uint32_t>(v.size()));
    f.bytes = std::move(v);
    return Add(std::move(f));
}

TiffIfd& TiffIfd::RawField(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> bytes) {
    auto f = Field(tag, type, count);
    f.bytes = std::move(bytes);
    f.raw = true;
    return Add(std::move(f));
}

TiffIfd& TiffIfd::Image(uint32_t newSubfileType, uint32_t width, uint32_t height, uint16_t bitsPerSample,
                        uint16_t samplesPerPixel, uint16_t photometric) {
    Long(kTagNewSubfileType, {newSubfileType});
    Long(kTagImageWidth, {width});
    Long(kTagImageLength, {height});
    // One BitsPerSample entry per sample, and at least one when samplesPerPixel is 0.
    Short(kTagBitsPerSample, std::vector<uint16_t>(samplesPerPixel ? samplesPerPixel : 1, bitsPerSample));
    Short(kTagSamplesPerPixel, {samplesPerPixel});
    return Short(kTagPhotometric, {photometric});
}

// The offsets field is a linked placeholder, filled by EmitIfd; the byte counts are known now and
// written as an ordinary LONG field.
TiffIfd& TiffIfd::Strips(std::vector<std::vector<uint8_t>> strips, uint32_t rowsPerStrip) {
    std::vector<uint32_t> counts;
    for (const auto& s : strips) counts.push_back(static_cast<uint32_t>(s.size()));
    auto offsets = Field(kTagStripOffsets, kTiffLong, static_cast<uint32_t>(strips.size()));
    offsets.link = TiffFieldValue::kStripOffsets;
    Add(std::move(offsets));
    Long(kTagRowsPerStrip, {rowsPerStrip});
    Long(kTagStripByteCounts, counts);
    mStrips = std::move(strips);
    return *this;
}

// Tiles reuse the strip link and mStrips, so EmitIfd places tile data exactly as it places strips.
TiffIfd& TiffIfd::Tiles(uint32_t tileWidth, uint32_t tileLength, std::vector<std::vector<uint8_t>> tiles) {
    std::vector<uint32_t> counts;
    for (const auto& t : tiles) counts.push_back(static_cast<uint32_t>(t.size()));
    Long(kTagTileWidth, {tileWidth});
    Long(kTagTileLength, {tileLength});
    auto offsets = Field(kTagTileOffsets, kTiffLong, static_cast<uint32_t>(tiles.size()));
    offsets.link = TiffFieldValue::kStripOffsets;
    Add(std::move(offsets));
    Long(kTagTileByteCounts, counts);
    mStrips = std::move(tiles);
    return *this;
}

// The children are written after this IFD's strips, and their offsets are patched into this field.
TiffIfd& TiffIfd::SubIfds(std::vector<TiffIfd> children) {
    auto f = Field(kTagSubIFDs, kTiffLong, static_cast<uint32_t>(children.size()));
    f.link = TiffFieldValue::kSubIfds;
    mSubIfds = std::move(children);
    return Add(std::move(f));
}

TiffIfd& TiffIfd::Exif(TiffIfd exif) {
    auto f = Field(kTagExifIFD, kTiffLong, 1);
    f.link = TiffFieldValue::kExif;
    mExif.assign(1, std::move(exif));
    return Add(std::move(f));
}

TiffIfd& TiffIfd::MakerNote(std::vector<uint8_t> captureHeader) {
    return Undefined(kTagMakerNote, std::move(captureHeader));
}

TiffIfd& TiffIfd::DngVersion(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return Byte(kTagDNGVersion, {a, b, c, d});
}

TiffIfd& TiffIfd::ActiveArea(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right, bool asShort) {
    // With asShort each value is cast to 16 bits, so values above 65535 are cut.
    if (asShort)
        return Short(kTagActiveArea, {static_cast<uint16_t>(top), static_cast<uint16_t>(left),
                                      static_cast<uint16_t>(bottom), static_cast<uint16_t>(right)});
    return Long(kTagActiveArea, {top, left, bottom, right});
}

TiffIfd& TiffIfd::AsShotNeutral(std::vector<std::pair<uint32_t, uint32_t>> neutral) {
    return Rational(kTagAsShotNeutral, std::move(neutral));
}

TiffIfd& TiffIfd::KeepOrder() {
    mKeepOrder = true;
    return *this;
}

// Written in place of the real entry count; the layout still records the real count.
TiffIfd& TiffIfd::DeclaredCount(uint16_t count) {
    mDeclaredCount = count;
    return *this;
}

// Returns this IFD's offset and the position of its next-IFD field, which Write patches when
// another IFD follows.
std::pair<uint32_t, size_t> TiffWriter::EmitIfd(ByteWriter& w, const TiffIfd& ifd, TiffLayout* layout) {
    // The fields are copied, so sorting never changes the TiffIfd; the stable sort keeps fields
    // with equal tags in insertion order.
    std::vector<TiffFieldValue> fields = ifd.mFields;
    if (!ifd.mKeepOrder)
        std::stable_sort(fields.begin(), fields.end(),
                         [](const TiffFieldValue& a, const TiffFieldValue& b) { return a.tag < b.tag; });

    // Each IFD starts on an even offset.
    w.Align(2);
    const auto ifdPos = static_cast<uint32_t>(w.Size());
    size_t layoutIndex = 0;
    if (layout) {
        layoutIndex = layout->ifds.size();
        layout->ifds.push_back({});
        layout->ifds[layoutIndex].offset = ifdPos;
        layout->ifds[layoutIndex].entryCount = static_cast<uint32_t>(fields.size());
    }

    // A negative declared count means the real count is written.
    w.U16(ifd.mDeclaredCount >= 0 ? static_cast<uint16_t>(ifd.mDeclaredCount)
                                   : static_cast<uint16_t>(fields.size()));
    std::vector<Pending> outOfLine;
    size_t stripField = 0, subIfdField = 0, exifField = 0;
    for (const auto& f : fields) {
        // Each entry is 12 bytes: tag, type, count and a 4-byte value field.
        w.U16(f.tag).U16(f.type).U32(f.count);
        const size_t valueField = w.Size();
        switch (f.link) {
        case TiffFieldValue::kStripOffsets: stripField = valueField; break;
        case TiffFieldValue::kSubIfds: subIfdField = valueField; break;
        case TiffFieldValue::kExif: exifField = valueField; break;
        case TiffFieldValue::kNone: break;
        }
        if (f.link != TiffFieldValue::kNone) {
            w.U32(0);
            continue;
        }
        std::vector<uint8_t> data = Encode(f, w.BigEndian());
        // Up to 4 bytes are stored in the entry itself: a single SHORT is 2 bytes plus 2 zeros,
        // and an empty field is 4 zeros.
        if (data.size() <= 4) {
            // Left-justified in the value field, the rest zero.
            w.Raw(data).Zeros(4 - data.size());
        } else {
            w.U32(0);
            outOfLine.push_back({valueField, std::move(data)});
        }
    }
    const size_t nextField = w.Size();
    // Written as 0, ending the chain unless Write patches it.
    w.U32(0);
    if (layout) layout->ifds[layoutIndex].nextField = static_cast<uint32_t>(nextField);

    // Out-of-line data follows the entries in field order, each block on an even offset, with its
    // entry patched to point at it.
    for (const auto& p : outOfLine) {
        w.Align(2);
        w.PatchU32(p.valueField, static_cast<uint32_t>(w.Size()));
        w.Raw(p.data);
    }

    // Places a list of offsets: one goes into the entry, several into an array.
    auto placeOffsets = [&](size_t valueField, const std::vector<uint32_t>& offsets) {
        // With no offsets the field keeps its 0.
        if (offsets.size() == 1) {
            w.PatchU32(valueField, offsets[0]);
        } else if (offsets.size() > 1) {
            w.Align(2);
            w.PatchU32(valueField, static_cast<uint32_t>(w.Size()));
            for (uint32_t o : offsets) w.U32(o);
        }
    };

    std::vector<uint32_t> stripOffsets;
    // Strip or tile data follows the out-of-line data, each strip on an even offset.
    for (const auto& s : ifd.mStrips) {
        w.Align(2);
        stripOffsets.push_back(static_cast<uint32_t>(w.Size()));
        w.Raw(s);
    }
    if (layout && !stripOffsets.empty()) layout->ifds[layoutIndex].stripData = stripOffsets[0];
    // A zero position means no linked field; no entry can sit at 0, since the header takes the
    // first 8 bytes.
    if (stripField) placeOffsets(stripField, stripOffsets);

    std::vector<uint32_t> subOffsets;
    // Children are written depth-first, each with its own data, so the layout lists them after
    // their parent in that order.
    for (const auto& child : ifd.mSubIfds) subOffsets.push_back(EmitIfd(w, child, layout).first);
    if (subIfdField) placeOffsets(subIfdField, subOffsets);

    if (!ifd.mExif.empty()) {
        // The Exif IFD comes after the SubIFDs and is reached only through this pointer, never
        // through the chain.
        const uint32_t exifPos = EmitIfd(w, ifd.mExif[0], layout).first;
        if (exifField) w.PatchU32(exifField, exifPos);
    }
    return {ifdPos, nextField};
}

// The header is the byte-order mark, the magic and a placeholder for the first IFD's offset; each
// IFD is then linked from the previous next-IFD field. With an empty chain the first-IFD offset
// stays 0.
std::vector<uint8_t> TiffWriter::Write(const std::vector<TiffIfd>& chain, TiffLayout* layout, uint16_t magic) const {
    ByteWriter w(mBig);
    w.Text(mBig ? "MM" : "II").U16(magic).U32(0);
    if (layout) layout->ifds.clear();
    size_t previousNext = 4;  // the header's first-IFD field
    for (const auto& ifd : chain) {
        const auto [pos, next] = EmitIfd(w, ifd, layout);
        w.PatchU32(previousNext, pos);
        previousNext = next;
    }
    return w.Take();
}

void PatchU16(std::vector<uint8_t>& file, size_t offset, uint16_t v, bool bigEndian) {
    // at() throws std::out_of_range when the patch would run past the file's end.
    for (int i = 0; i < 2; ++i) file.at(offset + i) = static_cast<uint8_t>(v >> (bigEndian ? 8 * (1 - i) : 8 * i));
}

void PatchU32(std::vector<uint8_t>& file, size_t offset, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) file.at(offset + i) = static_cast<uint8_t>(v >> (bigEndian ? 8 * (3 - i) : 8 * i));
}

// Encodes samples as consecutive 16-bit values in the given byte order, e.g. for strip or tile
// data.
std::vector<uint8_t> Samples16(const std::vector<uint16_t>& samples, bool bigEndian) {
    ByteWriter w(bigEndian);
    for (uint16_t s : samples) w.U16(s);
    return w.Take();
}

}  // namespace ostrel_test
