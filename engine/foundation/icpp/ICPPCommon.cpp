#include "engine/foundation/icpp/ICPPCommon.h"

namespace Nv::IC::ICPP::detail {

bool CpuHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

}  // namespace Nv::IC::ICPP::detail
