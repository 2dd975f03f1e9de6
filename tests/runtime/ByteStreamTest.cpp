/*
 * Tests a reader over a byte block that returns values in the byte order chosen at construction.
 * Every read, seek, peek or substream that would pass the end throws ByteStreamError and leaves
 * the position where it was. RangeInside checks an offset and a length against a size without the
 * sum wrapping.
 */
#include "runtime/ByteStream.h"
#include "support/ByteWriter.h"

#include <gtest/gtest.h>

using ostrel_test::ByteWriter;

TEST(ByteStream, ReadsBothByteOrders) {
    for (bool big : {false, true}) {
        ByteWriter w(big);
        w.U16(0x1234).U32(0xdeadbeef).U64(0x0102030405060708ull).F32(1.5f);
        ByteStream s(w.Data(), w.Size(), big ? Endian::Big : Endian::Little);
        EXPECT_EQ(s.U16(), 0x1234);
        EXPECT_EQ(s.U32(), 0xdeadbeefu);
        EXPECT_EQ(s.U64(), 0x0102030405060708ull);
        EXPECT_EQ(s.F32(), 1.5f);
        EXPECT_EQ(s.Remaining(), 0u);
    }
}

TEST(ByteStream, RefusesEveryReadPastTheEnd) {
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    ByteStream s(data, sizeof data);
    s.Skip(3);
    EXPECT_THROW(s.U32(), ByteStreamError);
    EXPECT_EQ(s.Position(), 3u);  // a failed read does not move
    // From position 3 the bytes 4, 5, 6 remain: U32 needs four and throws, while U16 reads 4 and 5
    // as 0x0504 in the default order.
    EXPECT_EQ(s.U16(), 0x0504);
    EXPECT_THROW(s.Seek(7), ByteStreamError);
    // Offset 4 plus 3 bytes ends at 7, past the 6-byte block.
    EXPECT_THROW(s.PeekAt(4, 3), ByteStreamError);
    EXPECT_THROW(s.SubStream(UINT64_MAX - 1, 4), ByteStreamError);
    EXPECT_THROW(s.U32At(3), ByteStreamError);
    EXPECT_EQ(s.U16At(4), 0x0605);
}

TEST(ByteStream, RangeInsideNeverWraps) {
    EXPECT_TRUE(RangeInside(0, 10, 10));
    EXPECT_TRUE(RangeInside(10, 0, 10));
    EXPECT_FALSE(RangeInside(11, 0, 10));
    EXPECT_FALSE(RangeInside(4, 7, 10));
    // UINT64_MAX + 2 wraps to 1 in 64 bits, which an unchecked sum would find inside 10.
    EXPECT_FALSE(RangeInside(UINT64_MAX, 2, 10));
    EXPECT_FALSE(RangeInside(2, UINT64_MAX, 10));
}
