// The one-time notices of both codec copies: each appears once per process
// per copy, the engine copy's on standard output (no line end), the
// container copy's through the logger. Each test triggers its notice kind
// only here, so the tests hold whether they run in one process or apart.
#include "container/SimpleCompress.h"
#include "runtime/Logger.h"
#include "support/LineEncoder.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel_test {
namespace {

using Mode = LineCodec::Mode;

// Collects the logger's lines instead of printing them.
class LoggedLines {
public:
    LoggedLines() {
        Nv::Weftlib::Logger::Instance().Initialize([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Lines.push_back(line);
        });
    }
    ~LoggedLines() { Nv::Weftlib::Logger::Instance().Initialize({}); }

    // The lines logged so far, after waiting (loosely) for `expected` of them
    // and a short while for any unexpected extra line.
    std::vector<std::string> Wait(size_t expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Count() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines;
    }

private:
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines.size();
    }
    std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Decodes each line of `mode` with a fresh codec of the copy.
template <class Codec>
void DecodeAll(const std::vector<std::vector<uint32_t>>& lines, uint32_t mode, int width) {
    for (const auto& words : lines) {
        const auto bytes = WordBytes(words);
        std::vector<uint16_t> dst(static_cast<size_t>(width));
        Codec codec;
        codec.SetSrc(nullptr, width, 1);
        codec.DecodeLine(bytes.data(), bytes.size(), dst.data(), static_cast<Mode>(mode));
    }
}

struct NoticeCase {
    const char* name;
    std::vector<std::vector<uint32_t>> lines;  // decoded twice in each mode
    std::vector<uint32_t> modes;
    int width;
    std::string printed;  // the engine copy's text
    std::string logged;   // the container copy's line ending
};

void ExpectOncePerCopy(const NoticeCase& c) {
    {
        LoggedLines logged;
        StdoutCapture out;
        for (int round = 0; round < 2; ++round)
            for (uint32_t mode : c.modes) DecodeAll<Nv::IC::cSimpleCompress>(c.lines, mode, c.width);
        EXPECT_EQ(out.Finish(), c.printed);
        EXPECT_TRUE(logged.Wait(0).empty());
    }
    {
        LoggedLines logged;
        StdoutCapture out;
        for (int round = 0; round < 2; ++round)
            for (uint32_t mode : c.modes) DecodeAll<::cSimpleCompress>(c.lines, mode, c.width);
        const auto lines = logged.Wait(1);
        EXPECT_EQ(out.Finish(), "");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(EndsWith(lines[0], c.logged)) << lines[0];
    }
}

TEST(NoticeTest, UnknownModeOncePerCopy) {
    // The first unlisted mode (42) is named; later ones (0, 13) say nothing.
    ExpectOncePerCopy({"UnknownMode", {EncodeXrqlLine(std::vector<uint32_t>(9, 7))}, {42, 0, 13}, 9,
                       "cSimpleCompress::DecodeLine: unknown encoding mode (42)",
                       "| Error: cSimpleCompress::DecodeLine: unknown encoding mode (42)\r\n"});
}

TEST(NoticeTest, InvalidLossyCodeOncePerCopy) {
    LineEncodeOptions invalid;
    invalid.clusters = {{6, 0, 0}};
    ExpectOncePerCopy({"InvalidCode", {EncodeLossyLine(std::vector<uint32_t>(8, 0), true, invalid)}, {5}, 8,
                       "Invalid image code", "| Error: Invalid image code\r\n"});
}

TEST(NoticeTest, ClampedXrqtValueOncePerCopyAndNeverInModeNine) {
    // m = 7, half A width 8 with a zero field: 0 - 16383 leaves the range.
    LineBitWriter w;
    const std::pair<uint32_t, int> fields[] = {{7, 16}, {0, 2}, {1, 5}, {0, 2}, {2, 5}, {1, 1}};
    for (const auto& [v, bits] : fields) w.Put(v, bits);
    for (int i = 0; i < 8; ++i) w.Put(i & 1 ? 63 : 0, 7);
    // Mode 9 first: clamped silently; then modes 6 and 12 once.
    ExpectOncePerCopy({"Clamp", {w.Words()}, {9, 6, 12}, 8, "DeClusterLineXRQT: fixed an overflow/underflow issue.",
                       "| Info: DeClusterLineXRQT: fixed an overflow/underflow issue.\r\n"});
}

TEST(NoticeTest, ValidLinesSayNothing) {
    std::vector<std::vector<uint32_t>> lines;
    for (uint32_t mode : {3u, 8u, 11u, 6u, 12u, 9u, 5u, 7u}) {
        LoggedLines logged;
        StdoutCapture out;
        const auto words = EncodeLine(mode, std::vector<uint32_t>(30, 100));
        DecodeAll<Nv::IC::cSimpleCompress>({words}, mode, 30);
        DecodeAll<::cSimpleCompress>({words}, mode, 30);
        EXPECT_EQ(out.Finish(), "") << mode;
        EXPECT_TRUE(logged.Wait(0).empty()) << mode;
    }
}

}  // namespace
}  // namespace ostrel_test
