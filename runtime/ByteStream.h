#pragma once
// ByteStream: the one bounds-checked reader through which every file
// structure (capture directories, TIFF directories, calibration blocks,
// lossless-JPEG segments, ZIP headers) is parsed.
//
// It is a read-only view of `size` bytes with a position and a byte order.
// Every read checks the remaining length first, in 64-bit arithmetic, and
// throws ByteStreamError when the data is too short; nothing ever reads
// outside the view. Parsers catch ByteStreamError at their public boundary
// and turn it into the failure their interface promises (false, 0, an error
// code), so a corrupt file can never cause an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

enum class Endian { Little, Big };

class ByteStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when [offset, offset + length) lies inside [0, total); no wrap-around.
constexpr bool RangeInside(uint64_t offset, uint64_t length, uint64_t total) {
    return offset <= total && length <= total - offset;
}

inline uint16_t LoadU16(const uint8_t* p, Endian e) {
    return e == Endian::Little ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                               : static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t LoadU32(const uint8_t* p, Endian e) {
    return e == Endian::Little
               ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24))
               : ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}
inline uint64_t LoadU64(const uint8_t* p, Endian e) {
    const uint64_t a = LoadU32(p, e), b = LoadU32(p + 4, e);
    return e == Endian::Little ? (a | (b << 32)) : ((a << 32) | b);
}

class ByteStream {
public:
    ByteStream() = default;
    ByteStream(const void* data, uint64_t size, Endian endian = Endian::Little)
        : mData(static_cast<const uint8_t*>(data)), mSize(data ? size : 0), mEndian(endian) {}

    uint64_t Size() const { return mSize; }
    uint64_t Position() const { return mPos; }
    uint64_t Remaining() const { return mSize - mPos; }
    Endian ByteOrder() const { return mEndian; }
    void SetByteOrder(Endian e) { mEndian = e; }
    const uint8_t* Data() const { return mData; }

    bool Has(uint64_t n) const { return n <= Remaining(); }
    bool HasAt(uint64_t offset, uint64_t n) const { return RangeInside(offset, n, mSize); }

    void Seek(uint64_t offset) {
        if (offset > mSize) Fail("seek past end");
        mPos = offset;
    }
    void Skip(uint64_t n) {
        Need(n);
        mPos += n;
    }

    // Pointer to the next n bytes, advancing past them.
    const uint8_t* Take(uint64_t n) {
        Need(n);
        const uint8_t* p = mData + mPos;
        mPos += n;
        return p;
    }
    // Pointer to n bytes at an absolute offset; the position is unchanged.
    const uint8_t* PeekAt(uint64_t offset, uint64_t n) const {
        if (!HasAt(offset, n)) Fail("range outside data");
        return mData + offset;
    }
    // A stream over n bytes at an absolute offset, same byte order.
    ByteStream SubStream(uint64_t offset, uint64_t n) const {
        return ByteStream(PeekAt(offset, n), n, mEndian);
    }

    uint8_t U8() { return *Take(1); }
    uint16_t U16() { return LoadU16(Take(2), mEndian); }
    uint32_t U32() { return LoadU32(Take(4), mEndian); }
    uint64_t U64() { return LoadU64(Take(8), mEndian); }
    int16_t S16() { return static_cast<int16_t>(U16()); }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    float F32() {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double F64() {
        const uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    uint8_t U8At(uint64_t offset) const { return *PeekAt(offset, 1); }
    uint16_t U16At(uint64_t offset) const { return LoadU16(PeekAt(offset, 2), mEndian); }
    uint32_t U32At(uint64_t offset) const { return LoadU32(PeekAt(offset, 4), mEndian); }

    void CopyTo(void* dst, uint64_t n) { std::memcpy(dst, Take(n), n); }

private:
    void Need(uint64_t n) const {
        if (!Has(n)) Fail("read past end");
    }
    [[noreturn]] static void Fail(const char* what) { throw ByteStreamError(std::string("ByteStream: ") + what); }

    const uint8_t* mData = nullptr;
    uint64_t mSize = 0;
    uint64_t mPos = 0;
    Endian mEndian = Endian::Little;
};
