#pragma once
// Bit reader over the entropy-coded data of a lossless-JPEG scan.
//
// Bytes are consumed most significant bit first; the byte after every 0xFF is
// dropped (the stuffed zero of the format; markers inside the scan are not
// recognised). The reader never touches memory outside [begin, end): once the
// data is exhausted it feeds zero bits and counts them, so a Huffman peek near
// the end of a well-formed stream works, and a stream that ends too early is
// recognised by ConsumedPastEnd().
#include <cstdint>

class LosslessJpegBitReader {
public:
    LosslessJpegBitReader(const uint8_t* begin, const uint8_t* end) : mPos(begin), mEnd(end) {}

    // The next n (0..16) bits, not consumed.
    uint32_t Peek(int n) {
        if (mCount < n) Fill();
        return n == 0 ? 0u : static_cast<uint32_t>(mCache >> (64 - n));
    }
    void Consume(int n) {
        mCache <<= n;
        mCount -= n;
    }
    uint32_t Read(int n) {
        const uint32_t v = Peek(n);
        Consume(n);
        return v;
    }

    // Bits consumed beyond the end of the data (padding that was really used).
    uint64_t ConsumedPastEnd() const {
        const uint64_t padInCache = mPadBits < static_cast<uint64_t>(mCount) ? mPadBits : mCount;
        return mPadBits - padInCache;
    }

private:
    void Fill() {
        while (mCount <= 56) {
            uint64_t b = 0;
            if (mPos < mEnd) {
                b = *mPos++;
                if (b == 0xFF && mPos < mEnd) ++mPos;  // drop the stuffed byte
            } else {
                mPadBits += 8;
            }
            mCache |= b << (56 - mCount);
            mCount += 8;
        }
    }

    const uint8_t* mPos;
    const uint8_t* mEnd;
    uint64_t mCache = 0;  // left-aligned: the next bit is bit 63
    int mCount = 0;
    uint64_t mPadBits = 0;
};
