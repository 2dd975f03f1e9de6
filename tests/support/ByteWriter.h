/*
 * Appends integers, floats, raw bytes and zero padding to a growing byte vector, ordering
 * multi-byte values by the endianness fixed at construction. Integer appends go through Put, which
 * grows the vector and hands the new slot to Store. The patch methods reuse Store on bytes already
 * written, so a field can be written as zero first and filled in once a later offset is known.
 */
#pragma once
// Builds binary test inputs byte by byte, little- or big-endian, with
// placeholders that are patched once a later offset is known.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ostrel_test {

class ByteWriter {
public:
    explicit ByteWriter(bool bigEndian = false) : mBig(bigEndian) {}

    bool BigEndian() const { return mBig; }
    size_t Size() const { return mBytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return mBytes; }
    std::vector<uint8_t> Take() { return std::move(mBytes); }
    // Any later append that reallocates the vector invalidates this pointer and the reference from
    // Bytes().
    uint8_t* Data() { return mBytes.data(); }

    ByteWriter& U8(uint8_t v) { mBytes.push_back(v); return *this; }
    ByteWriter& U16(uint16_t v) { return Put(v, 2); }
    ByteWriter& U32(uint32_t v) { return Put(v, 4); }
    ByteWriter& U64(uint64_t v) { return Put(v, 8); }
    // Negative values are written in two's complement, so S16(-2) gives FE FF little-endian.
    ByteWriter& S16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
    ByteWriter& S32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    // Copies the float's bit pattern, so the value takes the writer's byte order like any u32.
    ByteWriter& F32(float f) { uint32_t b; std::memcpy(&b, &f, 4); return U32(b); }
    ByteWriter& F64(double d) { uint64_t b; std::memcpy(&b, &d, 8); return U64(b); }
    ByteWriter& Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        mBytes.insert(mBytes.end(), b, b + n);
        return *this;
    }
    ByteWriter& Raw(const std::vector<uint8_t>& v) { return Raw(v.data(), v.size()); }
    ByteWriter& Text(const std::string& s) { return Raw(s.data(), s.size()); }
    ByteWriter& Zeros(size_t n) { mBytes.resize(mBytes.size() + n, 0); return *this; }
    // Pads with zero bytes up to a multiple of `alignment`.
    ByteWriter& Align(size_t alignment) {
        while (mBytes.size() % alignment) mBytes.push_back(0);
        return *this;
    }

    // Overwrites an already written value at `offset`.
    void PatchU16(size_t offset, uint16_t v) { Store(offset, v, 2); }
    void PatchU32(size_t offset, uint32_t v) { Store(offset, v, 4); }

private:
    ByteWriter& Put(uint64_t v, int n) {
        const size_t at = mBytes.size();
        mBytes.resize(at + n);
        Store(at, v, n);
        return *this;
    }
    // Byte i of the n-byte slot takes the bits picked by shift, so U16(0x1234) gives 34 12
    // little-endian and 12 34 big-endian. at() throws std::out_of_range when a patch reaches past
    // the bytes written so far.
    void Store(size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            const int shift = mBig ? 8 * (n - 1 - i) : 8 * i;
            mBytes.at(at + i) = static_cast<uint8_t>(v >> shift);
        }
    }

    bool mBig;
    std::vector<uint8_t> mBytes;
};

}  // namespace ostrel_test
