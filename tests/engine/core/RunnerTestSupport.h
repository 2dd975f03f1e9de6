#pragma once
// Pieces the chain-runner tests share: an arena with a canary behind it, the
// settings of a run over a whole frame, an image's inner bytes and the
// budget and buffer sizes a run prints.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/Settings.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace runner_test {

// A 64-bit-aligned arena of `size` bytes followed by a canary.
struct Arena {
    static constexpr size_t kCanary = 256;
    static constexpr unsigned char kCanaryByte = 0xC3;

    Arena(size_t bytes, unsigned char fill) : words((bytes + kCanary + 7) / 8), size(bytes) {
        std::memset(data(), fill, size);
        std::memset(data() + size, kCanaryByte, words.size() * 8 - size);
    }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(words.data()); }
    bool CanaryIntact() {
        for (size_t i = size; i < words.size() * 8; ++i)
            if (data()[i] != kCanaryByte) return false;
        return true;
    }
    std::vector<uint64_t> words;
    size_t size;
};

// A run over the whole width x height frame at `scale`.
inline Nv::IC::Settings FrameSettings(int32_t width, int32_t height, float scale) {
    Nv::IC::Settings settings;
    settings.mScale = scale;
    settings.mSourceRegion = Nv::IC::SRegion{0, 0, width, height};
    settings.mGeometry.mRawWidth = float(width);
    settings.mGeometry.mRawHeight = float(height);
    return settings;
}

// The inner region's bytes, row after row.
inline std::vector<unsigned char> InnerBytes(const Nv::IC::CImageBuffer& image) {
    std::vector<unsigned char> bytes;
    const size_t row = size_t(image.GetInnerWidth()) * size_t(image.GetPixelByteSize());
    for (int32_t y = 0; y < image.GetInnerHeight(); ++y) {
        const unsigned char* p = image.GetInnerTopLeft(0, y);
        bytes.insert(bytes.end(), p, p + row);
    }
    return bytes;
}

// The images' bytes of the run's "Memused: used  size" line; 0 without one.
inline uint64_t UsedBytes(const std::string& log) {
    const size_t at = log.find("Memused: ");
    return at == std::string::npos ? 0 : std::stoull(log.substr(at + 9));
}

// The number a log line "<label><number>" prints; 0 without one.
inline uint64_t PrintedBytes(const std::string& log, const std::string& label) {
    const size_t at = log.find(label);
    return at == std::string::npos ? 0 : std::stoull(log.substr(at + label.size()));
}

}  // namespace runner_test
