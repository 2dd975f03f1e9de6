// Truncated and corrupt lines: the codec reads only inside its input (every
// buffer here is an exact-size heap block, so AddressSanitizer reports any
// over-read), reads bytes past the end as zeros, and writes only the
// destination line.
#include "container/SimpleCompress.h"
#include "support/LineEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ostrel_test {
namespace {

using EngineCodec = Nv::IC::cSimpleCompress;
using Mode = LineCodec::Mode;

const uint32_t kModes[] = {3, 8, 11, 6, 12, 9, 5, 7, 42};

Mode AsMode(uint32_t mode) { return static_cast<Mode>(mode); }

std::vector<uint32_t> RampValues(uint32_t mode, size_t width) {
    std::vector<uint32_t> v(width);
    const uint32_t top = std::min<uint32_t>(ModeMaxValue(mode), (1u << ModeDepth(mode)) - 1);
    for (size_t i = 0; i < width; ++i) v[i] = static_cast<uint32_t>((i * 2654435761u) % (top + 1)) / ((i % 5) ? 50 : 1);
    return v;
}

// The fast (or, for modes without one, the general) decoder through
// DecodeLine, from an exact buffer of `size` bytes (the bytes given, cut or
// zero-padded), into an exact-size destination.
std::vector<uint16_t> Decode(uint32_t mode, int width, const std::vector<uint8_t>& bytes, size_t size) {
    ExactBytes src(bytes, size);
    std::unique_ptr<uint16_t[]> dst(new uint16_t[static_cast<size_t>(width)]());
    EngineCodec codec;
    codec.SetSrc(nullptr, width, 1);
    codec.DecodeLine(src.data(), src.size(), dst.get(), AsMode(mode));
    return std::vector<uint16_t>(dst.get(), dst.get() + width);
}

// The general decoder from a bounded SetCpr.
std::vector<uint16_t> DecodeGeneral(uint32_t mode, int width, const std::vector<uint8_t>& bytes) {
    ExactBytes src(bytes);
    std::unique_ptr<unsigned int[]> dst(new unsigned int[(static_cast<size_t>(width) + 1) / 2]());
    EngineCodec codec;
    codec.SetSrc(nullptr, width, 1);
    codec.SetCpr(src.words(), src.size());
    codec.DeClusterLine(dst.get(), AsMode(mode));
    const auto* s = reinterpret_cast<const uint16_t*>(dst.get());
    return std::vector<uint16_t>(s, s + width);
}

TEST(TruncatedLineTest, DecodesAsIfZerosFollowedTheCut) {
    for (uint32_t mode : kModes) {
        for (int width : {23, 100}) {
            const auto bytes = WordBytes(EncodeLine(mode, RampValues(mode, static_cast<size_t>(width))));
            const size_t padded = bytes.size() + LineCodec::MaxLineBytes(width);
            for (size_t cut = 0; cut <= bytes.size(); ++cut) {
                std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
                ASSERT_EQ(Decode(mode, width, prefix, cut), Decode(mode, width, prefix, padded))
                    << "mode " << mode << " width " << width << " cut " << cut;
            }
        }
    }
}

TEST(CorruptLineTest, FastAndGeneralDecodersAgreeOnGarbage) {
    std::mt19937 rng(2024);
    for (uint32_t mode : kModes) {
        for (int width : {1, 8, 23, 6001}) {
            for (int round = 0; round < 20; ++round) {
                std::vector<uint8_t> garbage(rng() % 400);
                for (auto& b : garbage) b = static_cast<uint8_t>(rng() >> (round & 7));  // some runs of zeros
                ASSERT_EQ(Decode(mode, width, garbage, garbage.size()), DecodeGeneral(mode, width, garbage))
                    << "mode " << mode << " width " << width << " round " << round;
            }
        }
    }
}

TEST(CorruptLineTest, EmptyInputDecodesWithoutReading) {
    for (uint32_t mode : kModes)
        for (int width : {0, 1, 8, 6001}) EXPECT_EQ(Decode(mode, width, {}, 0).size(), static_cast<size_t>(width));
}

TEST(CorruptLineTest, LinesMayStartAtAnyByte) {
    for (uint32_t mode : kModes) {
        const auto bytes = WordBytes(EncodeLine(mode, RampValues(mode, 37)));
        const auto aligned = Decode(mode, 37, bytes, bytes.size());
        for (size_t shift = 1; shift < 4; ++shift) {
            std::vector<uint8_t> shifted(shift, 0xCC);
            shifted.insert(shifted.end(), bytes.begin(), bytes.end());
            ExactBytes src(shifted);
            std::vector<uint16_t> dst(37);
            EngineCodec codec;
            codec.SetSrc(nullptr, 37, 1);
            codec.DecodeLine(src.data() + shift, bytes.size(), dst.data(), AsMode(mode));
            EXPECT_EQ(dst, aligned) << "mode " << mode << " shift " << shift;
        }
    }
}

TEST(CorruptLineTest, OverloadsWithoutSizeStayWithinMaxLineBytes) {
    // All-zero words are the widest codes (raw fields everywhere), all-one
    // words the narrowest; both within a buffer of exactly MaxLineBytes.
    for (uint32_t mode : kModes) {
        for (int width : {1, 8, 23, 6001}) {
            for (uint8_t fill : {0x00, 0xFF}) {
                const size_t size = LineCodec::MaxLineBytes(width);
                ExactBytes src(std::vector<uint8_t>(size, fill));
                std::unique_ptr<uint16_t[]> dst(new uint16_t[static_cast<size_t>(width) + 1]());
                EngineCodec codec;
                codec.SetSrc(nullptr, width, 1);
                codec.DecodeLine(src.words(), dst.get(), AsMode(mode));
                auto* words = reinterpret_cast<unsigned int*>(dst.get());
                codec.DeClusterLineXRQL(src.words(), words, 16);
                codec.DeClusterLineXRQT(src.words(), words, 14);
                codec.SetCpr(src.words());
                codec.DeClusterLine(words, AsMode(mode));
            }
        }
    }
}

TEST(CorruptIndexTest, OffsetsPastTheDataDecodeAsEmptyInput) {
    constexpr int kWidth = 23;
    for (uint32_t mode : kModes) {
        const auto bytes = WordBytes(EncodeLine(mode, RampValues(mode, kWidth)));
        ExactBytes cpr(bytes);
        const auto empty = Decode(mode, kWidth, {}, 0);
        const unsigned int size = static_cast<unsigned int>(bytes.size());
        unsigned int index[4] = {size, size + 1, 0x3FFFFFFFu, 0x80000000u};
        std::vector<unsigned int> image((4 * kWidth + 1) / 2);
        EngineCodec codec;
        codec.SetSrc(image.data(), kWidth, 4);
        codec.SetCpr(cpr.words(), cpr.size());
        codec.SetIndex(index);
        for (unsigned int line = 0; line < 4; ++line) {
            EXPECT_TRUE(codec.DecodeLine(line, AsMode(mode)));
            const auto* row = reinterpret_cast<const uint16_t*>(image.data()) + line * kWidth;
            EXPECT_EQ(std::vector<uint16_t>(row, row + kWidth), empty) << "mode " << mode << " line " << line;
        }
        EXPECT_FALSE(codec.DecodeLine(4u, AsMode(mode)));  // past the image: refused
        EXPECT_FALSE(codec.DecodeLine(0xFFFFFFFFu, AsMode(mode)));
    }
}

TEST(CorruptIndexTest, NothingIsDecodedWithoutImageIndexOrData) {
    unsigned int index[1] = {0};
    unsigned int data[1] = {0};
    unsigned int image[4] = {0};
    EngineCodec noImage;
    noImage.SetSrc(nullptr, 8, 1);
    noImage.SetCpr(data, 4);
    noImage.SetIndex(index);
    EXPECT_FALSE(noImage.DecodeLine(0u, AsMode(8)));
    EngineCodec noIndex;
    noIndex.SetSrc(image, 8, 1);
    noIndex.SetCpr(data, 4);
    EXPECT_FALSE(noIndex.DecodeLine(0u, AsMode(8)));
    EngineCodec noData;
    noData.SetSrc(image, 8, 1);
    noData.SetIndex(index);
    EXPECT_FALSE(noData.DecodeLine(0u, AsMode(8)));
    EXPECT_EQ(index[0], 0u);
}

// Lines of zeros written field by field, so that the bits they occupy are
// known by hand. XRQL (and lossy mode 5, whose width-0 fields have the same
// layout): per half "0" + absolute code 00010 (6 bits), then four pairs of
// 5-bit fields holding the bias 15; a tail sample is a 16-bit field.
std::vector<uint8_t> ZeroXrqlLine(int width) {
    LineBitWriter w;
    for (int half = 0; half < 2; ++half) {
        w.Put(0, 1);
        w.PutAbsoluteWidth(0);
    }
    for (int k = 0; k < 8; ++k) w.Put(15, 5);
    for (int i = 8; i < width; ++i) w.Put(0, 16);
    return WordBytes(w.Words());
}

// XRQT with precision 2: a 16-bit header, per half step 00 + absolute code
// 00010 (7 bits), shift code 1, eight 2-bit fields holding the bias 1; a
// tail sample is a raw field of rawBits.
std::vector<uint8_t> ZeroXrqtLine(int width, int rawBits) {
    LineBitWriter w;
    w.Put(2, 16);
    for (int half = 0; half < 2; ++half) {
        w.Put(0, 2);
        w.PutAbsoluteWidth(0);
    }
    w.Put(1, 1);
    for (int k = 0; k < 8; ++k) w.Put(1, 2);
    for (int i = 8; i < width; ++i) w.Put(0, rawBits);
    return WordBytes(w.Words());
}

TEST(TruncatedLineTest, DecodeLineTellsWhetherTheCodesEndedInsideTheLine) {
    struct Case {
        uint32_t mode;
        int width;
        std::vector<uint8_t> line;
        size_t bytesNeeded;  // ceil(bits / 8)
    };
    const Case cases[] = {
        {8, 8, ZeroXrqlLine(8), 7},           // 12 + 40 = 52 bits, fast XRQL
        {3, 9, ZeroXrqlLine(9), 9},           // 52 + 16 = 68 bits
        {11, 8, ZeroXrqlLine(8), 7},
        {42, 9, ZeroXrqlLine(9), 9},          // an unlisted mode: the general decoder
        {5, 9, ZeroXrqlLine(9), 9},           // lossy
        {6, 8, ZeroXrqtLine(8, 14), 6},       // 16 + 14 + 1 + 16 = 47 bits, fast XRQT
        {12, 9, ZeroXrqtLine(9, 14), 8},      // 47 + 14 = 61 bits
        {9, 9, ZeroXrqtLine(9, 16), 8},       // 47 + 16 = 63 bits, general XRQT
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " width " << c.width);
        for (size_t size : {c.line.size(), c.bytesNeeded, c.bytesNeeded - 1, size_t{4}, size_t{0}}) {
            ExactBytes src(c.line, size);
            std::vector<uint16_t> dst(static_cast<size_t>(c.width));
            EngineCodec codec;
            codec.SetSrc(nullptr, c.width, 1);
            EXPECT_EQ(codec.DecodeLine(src.data(), src.size(), dst.data(), AsMode(c.mode)), size >= c.bytesNeeded)
                << size << " bytes";
        }
        // The same through the container's copy.
        ExactBytes exact(c.line, c.bytesNeeded);
        std::vector<uint16_t> dst(static_cast<size_t>(c.width));
        cSimpleCompress container;
        container.SetSrc(nullptr, c.width, 1);
        EXPECT_TRUE(container.DecodeLine(exact.data(), exact.size(), dst.data(), AsMode(c.mode)));
        EXPECT_FALSE(container.DecodeLine(exact.data(), exact.size() - 1, dst.data(), AsMode(c.mode)));
    }
}

TEST(TruncatedStreamTest, SequentialDecodeStopsAtTheEndOfTheData) {
    constexpr int kWidth = 19, kLines = 3;
    for (uint32_t mode : kModes) {
        std::vector<std::vector<uint32_t>> lines;
        for (int i = 0; i < kLines; ++i) lines.push_back(EncodeLine(mode, RampValues(mode, kWidth)));
        const auto bytes = WordBytes(JoinSequential(lines));
        for (size_t cut = 0; cut <= bytes.size(); cut += 3) {
            std::vector<uint16_t> results[2];
            for (int padded = 0; padded < 2; ++padded) {
                ExactBytes stream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)),
                                  padded ? bytes.size() + 64 : cut);
                std::unique_ptr<unsigned int[]> image(new unsigned int[(kWidth * kLines + 1) / 2]());
                EngineCodec codec;
                codec.SetSrc(image.get(), kWidth, kLines);
                codec.SetCpr(stream.words(), stream.size());
                codec.Decode(AsMode(mode));
                const auto* s = reinterpret_cast<const uint16_t*>(image.get());
                results[padded].assign(s, s + kWidth * kLines);
            }
            ASSERT_EQ(results[0], results[1]) << "mode " << mode << " cut " << cut;
        }
    }
}

}  // namespace
}  // namespace ostrel_test
