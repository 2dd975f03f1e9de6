// Size check of the line-gain table; see LineGainTable.h.
#include "container/LineGainTable.h"

bool LineGainTableFitsFrame(uint64_t bytes, uint32_t frameHeight) {
    return frameHeight != 0 && bytes == 2 * uint64_t{frameHeight};
}
