#pragma once
// Opens raw files the way the SDK core does, for tests, benchmarks and fuzz
// targets: it owns the 21,520-entry line-index buffer (10,760 64-bit words,
// the first set to 0x200000001 before the header is read), creates the byte
// source (a file or a memory block) and attaches it to a CaptureFile built
// on a worker pool. The reader is destroyed before its source.
//
// It also builds synthetic compressed XRQ frames (any coding mode, one or
// two frames, each storage order, either byte order) from the independent
// test line encoder, together with the samples a decoder must give.
#include "container/CaptureFile.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DataAccessor;
class ThreadPool;

namespace ostrel_test {

class XrqWriter;

class CaptureHarness {
public:
    static constexpr unsigned kIndexWords = 10760;

    explicit CaptureHarness(ThreadPool* pool = nullptr);
    ~CaptureHarness();
    CaptureHarness(const CaptureHarness&) = delete;
    CaptureHarness& operator=(const CaptureHarness&) = delete;

    // Keeps the bytes and attaches a memory source over them.
    bool OpenMemory(std::vector<uint8_t> bytes);
    // Attaches a memory source over the caller's bytes (not copied; they
    // must outlive the harness).
    bool OpenBorrowed(const void* data, uint32_t size);
    // Attaches a file source (throws what FileAccessor throws).
    bool OpenFile(const std::string& path);

    CaptureFile& File() { return *m_File; }
    DataAccessor& Source() { return *m_Source; }
    unsigned* LineIndex() { return reinterpret_cast<unsigned*>(m_Index.get()); }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
    // Clears the read marks of every index entry, so that a frame can be
    // decoded again.
    void ClearReadMarks();

private:
    bool Attach();

    ThreadPool* m_Pool;
    std::unique_ptr<uint64_t[]> m_Index;
    std::vector<uint8_t> m_Bytes;
    std::unique_ptr<DataAccessor> m_Source;  // outlives the reader
    std::unique_ptr<CaptureFile> m_File;
};

// Storage order of a synthetic frame's lines.
enum class LineOrder { Sequential, Split, Shuffled };

struct CompressedXrqSpec {
    unsigned width = 37;
    unsigned height = 22;
    unsigned mode = 3;            // coding mode (tag 270)
    bool secondFrame = false;
    LineOrder order = LineOrder::Sequential;
    bool bigEndian = false;
    unsigned splitPos = 0;        // tag 548; Split order uses height / 2 when 0
    uint32_t seed = 1;
    // Further entries (clamp tables, geometry, ...) added to the writer.
    std::function<void(XrqWriter&)> extra;
};

struct CompressedXrq {
    std::vector<uint8_t> bytes;
    // The samples a decoder gives, frame after frame, width x height each.
    std::vector<uint16_t> samples;
    // Line index as written: one offset per line of both frames.
    std::vector<uint32_t> index;
    uint32_t imageDataOffset = 0;  // of the stored lines in the file
    uint32_t imageDataSize = 0;
};

// Values of one synthetic line: a random walk with occasional jumps, within
// what the mode can hold, so that every width code and raw fields appear.
std::vector<uint32_t> SyntheticLineValues(unsigned mode, unsigned width, uint32_t seed);

CompressedXrq BuildCompressedXrq(const CompressedXrqSpec& spec);

// The stored line data of a frame built from `lines` encoded lines, repeated
// to `height` lines, and its sequential index; for large benchmark frames.
struct StoredLines {
    std::vector<uint8_t> data;
    std::vector<uint32_t> index;
};
StoredLines RepeatLines(const std::vector<std::vector<uint32_t>>& lines, unsigned height);

// Collects the logger's output while it lives (the default output is put
// back afterwards). Drain() waits until everything logged so far has been
// printed and returns all of it.
class CaptureLog {
public:
    CaptureLog();
    ~CaptureLog();
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;
    std::string Drain();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    std::string m_Text;
    int m_Markers = 0;
};

}  // namespace ostrel_test
