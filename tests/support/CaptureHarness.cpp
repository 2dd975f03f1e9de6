// Opening raw files as the SDK core does, and synthetic compressed frames;
// see CaptureHarness.h.
#include "support/CaptureHarness.h"

#include "runtime/FileAccessor.h"
#include "runtime/Logger.h"
#include "runtime/MemoryAccessor.h"
#include "support/ByteWriter.h"
#include "support/LineEncoder.h"
#include "support/XrqWriter.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <stdexcept>

namespace ostrel_test {

// The trailing () zero-fills all kIndexWords words of the line index.
CaptureHarness::CaptureHarness(ThreadPool* pool) : m_Pool(pool), m_Index(new uint64_t[kIndexWords]()) {}

// Destroys the reader before the source it was attached to.
CaptureHarness::~CaptureHarness() {
    m_File.reset();
    m_Source.reset();
}

// Each open builds a fresh CaptureFile, seeds the first index word and hands over the index buffer
// before attaching, because that word must be set before the header is read.
bool CaptureHarness::Attach() {
    m_File = std::make_unique<CaptureFile>(m_Pool);
    m_Index[0] = 0x200000001ull;
    m_File->m_LineIndex = LineIndex();
    return m_File->Attach(m_Source.get(), true);
}

bool CaptureHarness::OpenMemory(std::vector<uint8_t> bytes) {
    // The old reader is dropped first, so it never outlives the source replaced on the following
    // lines.
    m_File.reset();
    m_Bytes = std::move(bytes);
    // The source points into m_Bytes, which stays untouched until the next open, so the pointer
    // remains valid.
    m_Source = std::make_unique<MemoryAccessor>(m_Bytes.data(), static_cast<uint32_t>(m_Bytes.size()));
    return Attach();
}

bool CaptureHarness::OpenBorrowed(const void* data, uint32_t size) {
    m_File.reset();
    // Cleared so that Bytes() does not report the bytes of an earlier OpenMemory.
    m_Bytes.clear();
    m_Source = std::make_unique<MemoryAccessor>(const_cast<void*>(data), size);
    return Attach();
}

bool CaptureHarness::OpenFile(const std::string& path) {
    m_File.reset();
    // m_Bytes is not cleared here, so Bytes() still returns the bytes of any earlier OpenMemory.
    m_Source = std::make_unique<FileAccessor>(path, false);
    return Attach();
}

void CaptureHarness::ClearReadMarks() {
    unsigned* index = LineIndex();
    // The buffer holds 2 x kIndexWords 32-bit entries, 21,520 in all; the mask keeps each line
    // offset and drops the other bits.
    for (unsigned i = 0; i < 2 * kIndexWords; ++i) index[i] &= CaptureFile::kLineOffsetMask;
}

std::vector<uint32_t> SyntheticLineValues(unsigned mode, unsigned width, uint32_t seed) {
    const int depth = ModeDepth(mode);
    // Keeps the walk within both the mode's maximum value and its bit depth.
    const uint32_t max = std::min<uint32_t>(ModeMaxValue(mode), (1u << depth) - 1);
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(width);
    int64_t level = rng() % (max + 1);
    for (unsigned i = 0; i < width; ++i) {
        // A fixed seed gives the same line every time. About one value in 13 jumps anywhere, and
        // the rest move by -32 to +32 and are clamped, so 10 - 32 becomes 0.
        const uint32_t r = rng();
        if (r % 13 == 0) level = r % (max + 1);             // a jump: wide or raw fields
        else level += static_cast<int64_t>(r % 65) - 32;    // small steps: narrow fields
        level = std::clamp<int64_t>(level, 0, max);
        v[i] = static_cast<uint32_t>(level);
    }
    return v;
}

namespace {

std::vector<uint8_t> FileWords(const std::vector<uint32_t>& words, bool bigEndian) {
    ByteWriter w(bigEndian);
    for (uint32_t x : words) w.U32(x);
    return w.Take();
}

// Storage position -> line, for the lines of both frames.
std::vector<unsigned> StorageOrder(const CompressedXrqSpec& spec, unsigned lines) {
    std::vector<unsigned> order(lines);
    std::iota(order.begin(), order.end(), 0u);
    if (spec.order == LineOrder::Split) {
        const unsigned v = spec.splitPos ? spec.splitPos : spec.height / 2;
        for (unsigned p = 0; p < 2 * v && p < lines; ++p) order[p] = p % 2 == 0 ? p / 2 : 2 * v - 1 - p / 2;
    } else if (spec.order == LineOrder::Shuffled) {
        // The shuffle spans both frames and depends only on the spec's seed.
        std::mt19937 rng(spec.seed * 7919u + 17);
        std::shuffle(order.begin(), order.end(), rng);
    }
    return order;
}

}  // namespace

CompressedXrq BuildCompressedXrq(const CompressedXrqSpec& spec) {
    const unsigned frames = spec.secondFrame ? 2 : 1;
    const unsigned lines = spec.height * frames;
    CompressedXrq out;
    out.samples.reserve(static_cast<size_t>(lines) * spec.width);
    std::vector<std::vector<uint8_t>> stored(lines);
    for (unsigned line = 0; line < lines; ++line) {
        // Each line gets its own seed, and samples are appended in line order whatever the storage
        // order.
        const auto values = SyntheticLineValues(spec.mode, spec.width, spec.seed * 100003u + line);
        const auto samples = ExpectedSamples(spec.mode, values);
        out.samples.insert(out.samples.end(), samples.begin(), samples.end());
        stored[line] = FileWords(EncodeLine(spec.mode, values), spec.bigEndian);
    }
    std::vector<uint8_t> data;
    out.index.assign(lines, 0);
    for (unsigned line : StorageOrder(spec, lines)) {
        // Each index entry is the line's offset within the stored data, not within the file,
        // recorded as lines are laid out in storage order.
        out.index[line] = static_cast<uint32_t>(data.size());
        data.insert(data.end(), stored[line].begin(), stored[line].end());
    }
    out.imageDataSize = static_cast<uint32_t>(data.size());

    XrqWriter w(spec.bigEndian);
    w.Scalar(264, spec.width).Scalar(265, spec.height).Scalar(270, spec.mode);
    // The split tag is written for Split order, and also for any other order when splitPos is
    // nonzero.
    const unsigned split = spec.order == LineOrder::Split ? (spec.splitPos ? spec.splitPos : spec.height / 2)
                                                          : spec.splitPos;
    if (split) w.Scalar(548, split);
    w.Block(271, 4, data);
    // This index covers only the first frame's lines; the remaining offsets go to the second
    // frame's 540 entry, written with 1 as its last argument.
    w.Words32(540, std::vector<uint32_t>(out.index.begin(), out.index.begin() + spec.height));
    // Caller entries land after the first frame's entries and before the second frame's entries.
    if (spec.extra) spec.extra(w);
    if (spec.secondFrame) {
        w.Scalar(264, spec.width, 1).Scalar(265, spec.height, 1);
        w.Words32(540, std::vector<uint32_t>(out.index.begin() + spec.height, out.index.end()), 1);
    }
    out.bytes = w.Build().bytes;

    // Where the stored lines landed: the one block equal to them.
    const auto at = std::search(out.bytes.begin(), out.bytes.end(), data.begin(), data.end());
    // The stored data's file offset is known only after Build lays out the file; std::search takes
    // the first matching position.
    if (at == out.bytes.end()) throw std::logic_error("stored lines not found in the built file");
    out.imageDataOffset = static_cast<uint32_t>(at - out.bytes.begin());
    return out;
}

StoredLines RepeatLines(const std::vector<std::vector<uint32_t>>& lines, unsigned height) {
    StoredLines out;
    // No lines gives an empty result, which also keeps i % lines.size() from dividing by zero.
    if (lines.empty()) return out;
    size_t total = 0;
    for (unsigned i = 0; i < height; ++i) total += 4 * lines[i % lines.size()].size();
    out.data.reserve(total);
    out.index.reserve(height);
    for (unsigned i = 0; i < height; ++i) {
        const auto& words = lines[i % lines.size()];
        // Offsets run sequentially, so lines of 3 and 5 words repeated to height 3 give offsets 0,
        // 12 and 32.
        out.index.push_back(static_cast<uint32_t>(out.data.size()));
        // Words are copied in host memory order rather than through a ByteWriter.
        const auto* p = reinterpret_cast<const uint8_t*>(words.data());
        out.data.insert(out.data.end(), p, p + 4 * words.size());
    }
    return out;
}

CaptureLog::CaptureLog() {
    // The sink appends under the mutex and wakes any Drain that is waiting.
    Nv::Weftlib::Logger::Instance().Initialize([this](const std::string& line) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Text += line;
        m_Condition.notify_all();
    });
}

// Initializing with an empty function puts the logger's default output back.
CaptureLog::~CaptureLog() { Nv::Weftlib::Logger::Instance().Initialize({}); }

std::string CaptureLog::Drain() {
    // Each call logs a newly numbered marker, so a marker from an earlier call cannot end a later
    // wait.
    const std::string marker = "--end of capture log " + std::to_string(++m_Markers) + "--";
    Nv::Weftlib::LogError("%s", marker.c_str());
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Waits until the marker reaches the sink or 30 seconds pass. The text is never cleared, so
    // each call returns everything logged since construction, earlier markers included.
    m_Condition.wait_for(lock, std::chrono::seconds(30), [&] { return m_Text.find(marker) != std::string::npos; });
    return m_Text;
}

}  // namespace ostrel_test
