// Decoding a frame held in memory on the worker pool, in row pairs; see
// DecompressXRQ in CaptureFile.h.
#include "container/CaptureFile.h"

#include "container/SimpleCompress.h"
#include "container/StaticCalibration.h"
#include "runtime/ByteStream.h"
#include "runtime/Logger.h"
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <typeinfo>
#include <vector>

// Returns wall-clock time in microseconds since the epoch. It is used only for the timing log.
uint64_t DecompressXRQ::GetTimeUs() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// Returns the seconds elapsed since the value in `*start`, or 0 when no start is given.
double DecompressXRQ::GetToc(unsigned long* start) {
    if (!start) return 0.0;
    return static_cast<double>(GetTimeUs() - *start) / 1e6;
}

// Decodes `job.lines` consecutive frame lines from `job.firstLine`, writing line `firstLine + i`
// to output row `outputRow + i`. It returns the number of lines it could not decode.
uint64_t DecompressXRQ::DoDecoding(const Job& job) {
    Nv::Weftlib::LogDebug("Start decoder thread for lines [%d-%d]", static_cast<int>(job.firstLine),
                          static_cast<int>(job.firstLine + job.lines));
    cSimpleCompress codec;
    codec.SetSrc(nullptr, static_cast<int>(job.width), 0);
    const auto mode = static_cast<LineCodec::Mode>(job.mode);
    // A mode-0 copy is capped at one row of 16-bit samples (2 x width bytes), so a larger
    // `rowBytes` never writes into the next output row.
    const uint64_t rowBytes = std::min<uint64_t>(job.rowBytes, 2 * uint64_t{job.width});
    uint64_t missing = 0;
    for (unsigned i = 0; i < job.lines; ++i) {
        const unsigned line = job.firstLine + i;
        unsigned short* dst = job.output + (uint64_t{job.outputRow} + i) * job.width;
        // The read-mark bit is masked off, so a marked entry still yields its byte offset.
        const uint64_t offset = job.index[line] & CaptureFile::kLineOffsetMask;
        // A line is read no further than the block's end; one that starts
        // outside it, or whose codes need bytes past it, is not decoded.
        bool decoded = false;
        if (offset < job.dataBytes) {
            const unsigned char* src = job.data + offset;
            const uint64_t available = job.dataBytes - offset;
            if (job.mode == 0) {
                decoded = available >= rowBytes;
                if (decoded) std::memcpy(dst, src, rowBytes);
            } else {
                // The codec is given only the bytes left before the block's end, and reports
                // failure rather than reading past them.
                decoded = codec.DecodeLine(src, static_cast<size_t>(available), dst, mode);
            }
        }
        // An undecoded line has its whole row zeroed, is counted, and never reaches the hook.
        if (!decoded) {
            std::memset(dst, 0, 2 * uint64_t{job.width});
            ++missing;
            continue;
        }
        if (job.hook) job.hook->Run(dst, line);
    }
    Nv::Weftlib::LogDebug("Decoder thread is done.");
    return missing;
}

bool DecompressXRQ::DecodeCompressedRawImageData(ThreadPool* pool, StaticCalibration* hook, unsigned short* output,
                                                 const unsigned* index, const unsigned char* data, uint64_t dataBytes,
                                                 unsigned width, unsigned height, unsigned lines, unsigned firstLine,
                                                 unsigned rowBytes, unsigned mode) {
    unsigned long start = static_cast<unsigned long>(GetTimeUs());
    // With fewer than two lines there is no row pair to decode. The call logs and returns true
    // before any argument is checked.
    if (lines < 2) {
        Nv::Weftlib::LogInfo("Decoded 0 lines in (frame: %ix%i) in %.2f ms  \n", static_cast<int>(width),
                             static_cast<int>(height), GetToc(&start) * 1000.0);
        return true;
    }
    if (!output || !index || !data || width == 0 || width > static_cast<unsigned>(INT32_MAX)) return false;
    // The sum is taken in 64 bits so that `firstLine + lines` cannot wrap past `height`.
    if (uint64_t{firstLine} + lines > height) return false;
    // A hook whose dynamic type is exactly the base class is dropped, so only derived hooks are
    // run.
    if (hook && typeid(*hook) == typeid(StaticCalibration)) hook = nullptr;  // the base does nothing

    const unsigned workers = pool && pool->GetNumberOfThreads() ? pool->GetNumberOfThreads() : 1;
    const unsigned pairs = lines / 2;
    // Pairs are split evenly, rounding up. For example, with lines = 11, pairs = 5 and 4 workers
    // give perJob = 2. Jobs then cover pairs 0-1, 2-3 and 4, and the fourth job breaks off because
    // begin 6 >= 5. Ten lines are decoded and the odd last line is not.
    const unsigned perJob = (pairs + workers - 1) / workers;
    std::vector<Job> jobs;
    jobs.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        const uint64_t begin = uint64_t{perJob} * i, end = std::min<uint64_t>(pairs, begin + perJob);
        if (begin >= end) break;
        // Each job starts at frame line `firstLine + 2 x begin` and at output row `2 x begin`,
        // covering `2 x (end - begin)` lines.
        jobs.push_back(Job{hook, output, index, data, dataBytes, width, firstLine + static_cast<unsigned>(2 * begin),
                           static_cast<unsigned>(2 * (end - begin)), static_cast<unsigned>(2 * begin), rowBytes, mode});
    }
    // Each job writes only its own count.
    std::vector<uint64_t> missing(jobs.size(), 0);
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        uint64_t& count = missing[i];
        // The queued task holds references into `jobs` and `missing`, neither of which is resized
        // after this loop. Without a pool, each job runs inline.
        if (pool) pool->Setup([&job, &count] { count = DoDecoding(job); });
        else count = DoDecoding(job);
    }
    if (pool) pool->SynchRun();
    // The result is true only when every job decoded all of its lines.
    return std::all_of(missing.begin(), missing.end(), [](uint64_t n) { return n == 0; });
}
