#pragma once
// What the file-writer tests share: running the outside tools that read the
// files back (djpeg, opj_decompress, opj_dump, exiftool, xmllint, pamfile),
// reading their PNM output, a JPEG's segments, and PSNR.
//
// The tools are part of the test environment (scripts/bootstrap installs
// them): a missing tool fails the test rather than skipping it.
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

inline ::testing::AssertionResult HaveTool(const std::string& name)
{
    if (std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " is not installed (scripts/bootstrap installs it)";
}

inline std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

} // namespace writer_test
