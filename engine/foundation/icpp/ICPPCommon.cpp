/*
 * Decides at run time whether the AVX2 copies run. Processor support is probed once and cached,
 * and a relaxed atomic switch lets the tests turn those copies off.
 */
#include "engine/foundation/icpp/ICPPCommon.h"

#include <atomic>

namespace Nv::IC::ICPP::detail {

namespace {

bool ProcessorHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

std::atomic<bool> gAvx2Allowed{true};

}  // namespace

bool CpuHasAvx2() { return ProcessorHasAvx2() && gAvx2Allowed.load(std::memory_order_relaxed); }

void UseAvx2ForTesting(bool enabled) { gAvx2Allowed.store(enabled, std::memory_order_relaxed); }

}  // namespace Nv::IC::ICPP::detail
