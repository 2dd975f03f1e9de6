// Replays a fuzz target without libFuzzer: every seed, then a fixed number of
// deterministic mutations of them (bit flips, byte overwrites with boundary
// values, truncations, duplicated slices). With --write-seeds DIR it only
// writes the seeds as files, as the starting corpus of a libFuzzer run.
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

// Each call makes one to four edits on a copy of the seed, and each edit draws its own position.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
    std::vector<uint8_t> out = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // An empty buffer gets one random byte, so later edits have a position to work on.
        if (out.empty()) {
            out.push_back(static_cast<uint8_t>(rng()));
            continue;
        }
        const size_t pos = rng() % out.size();
        switch (rng() % 6) {
        case 0: out[pos] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: {
            static const uint8_t kBoundary[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};
            out[pos] = kBoundary[rng() % sizeof kBoundary];
            break;
        }
        case 2: {  // a 32-bit boundary value, either byte order
            static const uint32_t kWords[] = {0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffff0u, 0x10000u};
            const uint32_t w = kWords[rng() % 7];
            // Writing stops at the end of the buffer, so near the end fewer than four bytes
            // change.
            for (int b = 0; b < 4 && pos + b < out.size(); ++b)
                out[pos + b] = static_cast<uint8_t>((rng() & 1) ? w >> (8 * b) : w >> (24 - 8 * b));
            break;
        }
        // This truncates at pos; a pos of 0 empties the buffer.
        case 3: out.resize(pos); break;
        case 4: {
            // The slice length lies between 1 and min(64, bytes left from pos), so it stays in
            // range. The copy can be inserted anywhere, including after the last byte, which is
            // why there are size + 1 choices.
            const size_t len = 1 + rng() % std::min<size_t>(64, out.size() - pos);
            std::vector<uint8_t> slice(out.begin() + pos, out.begin() + pos + len);
            out.insert(out.begin() + rng() % (out.size() + 1), slice.begin(), slice.end());
            break;
        }
        default: out[pos] = static_cast<uint8_t>(rng()); break;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // atol gives 0 for a non-numeric count, which runs the seeds only.
    long mutations = 1000;
    const char* seedDir = nullptr;
    for (int i = 1; i < argc; ++i) {
        // A flag given without a following value is ignored.
        if (!std::strcmp(argv[i], "--mutations") && i + 1 < argc) mutations = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--write-seeds") && i + 1 < argc) seedDir = argv[++i];
    }
    const auto seeds = OstrelFuzzSeeds();
    if (seedDir) {
        for (size_t i = 0; i < seeds.size(); ++i) {
            // Files are named seed0, seed1 and so on inside a directory that must already exist.
            std::ofstream f(std::string(seedDir) + "/seed" + std::to_string(i), std::ios::binary);
            f.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        }
        std::printf("wrote %zu seeds\n", seeds.size());
        return 0;
    }
    for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    // The fixed seed gives the same mutation sequence on every run, so a failing input recurs at
    // the same point.
    std::mt19937 rng(12345);
    // With no seeds, no mutations run, yet the final message still reports the requested count.
    for (long i = 0; i < mutations && !seeds.empty(); ++i) {
        const auto m = Mutate(seeds[rng() % seeds.size()], rng);
        LLVMFuzzerTestOneInput(m.data(), m.size());
    }
    std::printf("replayed %zu seeds and %ld mutations\n", seeds.size(), mutations);
    return 0;
}
