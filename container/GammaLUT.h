#pragma once
// The 256-entry gamma table of the lossy line formats: code i decodes to
// 4 x round(((64 i + 7) / 16383)^2 x 16383). Each codec copy owns one table;
// it is filled once per process, under a once-guard, by the first lossy
// decode (or an explicit Init) and never changed afterwards, so any number of
// threads may read it once Init has returned.
#include <cstdint>
#include <mutex>

class GammaLUT {
public:
    static constexpr int kEntries = 256;

    // Fills the table on the first call; later calls return at once.
    void Init();
    // The table's storage (all zeros until Init has run).
    const uint16_t* Table() const { return m_Table; }

private:
    std::once_flag m_Once;
    uint16_t m_Table[kEntries] = {};
};
