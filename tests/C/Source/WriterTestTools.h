#pragma once
// What the file-writer tests share: running the outside tools that read the
// files back (djpeg, opj_decompress, opj_dump, exiftool, xmllint, pamfile),
// reading their PNM output, a JPEG's segments, and PSNR; bitmaps of every
// format; a write in a child process under a file-size limit.
//
// Tests ask for a tool with OSTREL_REQUIRE_TOOL (support/ExternalTools.h):
// under the CI script a missing tool fails the test.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/BitmapImageRep.h"
#include "support/ExternalTools.h"
#include "support/WholeFile.h"

namespace writer_test {

using Bytes = std::vector<std::uint8_t>;

struct ToolRun {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string output;
};

inline ToolRun RunTool(const std::string& command)
{
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

using ostrel_test::ReadFile;

inline bool FileExists(const std::string& path)
{
    return std::ifstream(path).good();
}

// A binary PNM (P5 grey, P6 RGB) as the tools write it; samples widened to
// 16 bits (big-endian in the file when maxval > 255).
struct Pnm {
    bool valid = false;
    int width = 0;
    int height = 0;
    int channels = 0;
    int maxValue = 0;
    std::vector<std::uint16_t> samples;
};

inline Pnm ParsePnm(const Bytes& bytes)
{
    Pnm pnm;
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
            } else if (std::isspace(bytes[at])) {
                ++at;
            } else {
                break;
            }
        }
    };
    auto number = [&] {
        skipSpace();
        int value = 0;
        while (at < bytes.size() && std::isdigit(bytes[at]))
            value = value * 10 + (bytes[at++] - '0');
        return value;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return pnm;
    pnm.channels = bytes[1] == '5' ? 1 : 3;
    at = 2;
    pnm.width = number();
    pnm.height = number();
    pnm.maxValue = number();
    ++at; // the one white-space character before the samples
    const std::size_t count = std::size_t(pnm.width) * pnm.height * pnm.channels;
    const std::size_t size = pnm.maxValue > 255 ? 2 : 1;
    if (at + count * size > bytes.size())
        return pnm;
    pnm.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        pnm.samples[i] = size == 2 ? static_cast<std::uint16_t>(bytes[at + 2 * i] << 8 | bytes[at + 2 * i + 1])
                                   : bytes[at + i];
    pnm.valid = true;
    return pnm;
}

inline double Psnr(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b, double peak)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0.0)
        return 1000.0;
    return 10.0 * std::log10(peak * peak / (sum / a.size()));
}

// The marker segments of a JPEG before its first scan: marker (0xE0 for
// APP0 ...) and payload (without the length field).
struct Segment {
    int marker = 0;
    Bytes payload;
};

inline std::vector<Segment> JpegSegments(const Bytes& jpeg)
{
    std::vector<Segment> segments;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return segments;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size())
            break;
        segments.push_back({marker, Bytes(jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length)});
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return segments;
}

// A bitmap record over pixels it owns; 16-bit samples in host order.
struct TestBitmap {
    std::vector<std::uint8_t> pixels;
    Nv::OstrelC::BitmapImageRep rep{};
};

inline int FormatSamples(std::uint32_t format)
{
    switch (format) {
    case 1: case 2: case 3: return 3;
    case 4: case 7: return 4;
    default: return 1;
    }
}

inline int FormatBits(std::uint32_t format)
{
    return format == 2 || format == 6 || format == 7 || format == 10 ? 16 : 8;
}

// sample(x, y, c) gives every sample, in the format's own memory order.
inline TestBitmap MakeBitmap(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                             const std::function<std::uint16_t(std::uint32_t, std::uint32_t, int)>& sample)
{
    TestBitmap bitmap;
    const int samples = FormatSamples(format);
    const int bytes = FormatBits(format) / 8;
    bitmap.pixels.resize(std::size_t(width) * height * samples * bytes);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c) {
                const std::size_t i = (std::size_t(y) * width + x) * samples + c;
                const std::uint16_t v = sample(x, y, c);
                if (bytes == 2)
                    std::memcpy(&bitmap.pixels[2 * i], &v, 2);
                else
                    bitmap.pixels[i] = static_cast<std::uint8_t>(v);
            }
    bitmap.rep.width = width;
    bitmap.rep.height = height;
    bitmap.rep.bitsPerSample = static_cast<std::uint16_t>(8 * bytes);
    bitmap.rep.samplesPerPixel = static_cast<std::uint16_t>(samples);
    bitmap.rep.format = format;
    bitmap.rep.colorSpace = 1;
    bitmap.rep.stride = width * samples * bytes;
    bitmap.rep.byteSize = bitmap.pixels.size();
    bitmap.rep.data = bitmap.pixels.data();
    return bitmap;
}

// A 4 x 4 record that claims a format, bits and samples per pixel, over
// pixels with room for any such claim (rows packed).
inline TestBitmap ClaimedBitmap(std::uint32_t format, std::uint16_t bits, std::uint16_t samples)
{
    TestBitmap bitmap = MakeBitmap(5, 4, 4, [](std::uint32_t, std::uint32_t, int) { return 1; });
    bitmap.pixels.resize(4 * 4 * 4 * 4);
    bitmap.rep.data = bitmap.pixels.data();
    bitmap.rep.byteSize = bitmap.pixels.size();
    bitmap.rep.format = format;
    bitmap.rep.bitsPerSample = bits;
    bitmap.rep.samplesPerPixel = samples;
    bitmap.rep.stride = 0;
    return bitmap;
}

// How a child that wrote under a file-size limit ended.
struct LimitedRun {
    bool exited = false;   // ended normally (not by a signal) in time
    int status = -1;       // its exit status: the code the write returned
    bool timedOut = false;
};

// Runs write() in a child process whose files may not grow beyond limit
// bytes, with SIGXFSZ ignored so that an oversized write fails instead of
// killing it; the child exits with the code write() returned.
inline LimitedRun RunUnderFileSizeLimit(rlim_t limit, const std::function<int()>& write, int timeoutSeconds = 30)
{
    LimitedRun run;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        _exit(write() & 0xFF);
    }
    if (child < 0)
        return run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            run.timedOut = true;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}

// The write of path under several file-size limits below its full size
// (learnt from a first write without one): each ends with code 10, in time
// and without a signal.
inline void ExpectWriteFailsUnderLimits(const std::string& path, const std::function<int()>& write)
{
    ASSERT_EQ(write(), 0);
    const std::uintmax_t full = std::filesystem::file_size(path);
    for (const rlim_t limit : {rlim_t{0}, rlim_t{50}, rlim_t{4096}, rlim_t(full / 2), rlim_t(full - 1)}) {
        std::filesystem::remove(path);
        const LimitedRun run = RunUnderFileSizeLimit(limit, write);
        EXPECT_FALSE(run.timedOut) << limit;
        EXPECT_TRUE(run.exited) << limit;
        EXPECT_EQ(run.status, 10) << limit; // WriteFailed
    }
}

} // namespace writer_test
