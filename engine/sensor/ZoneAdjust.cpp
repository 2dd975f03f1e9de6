#include "engine/sensor/ZoneAdjust.h"

namespace Nv::IC {

extern "C" {
int32_t DEBUG_ZONE_ADJUST = 0;
int32_t DEBUG_ZONE_SHOW = 0;
int32_t DEBUG_ZONE_DARKSET = 0;
int32_t DEBUG_ZONE_DUMP = 0;
}

bool ZoneAdjust(CRawImageRep*, NvBitmapImageRep*, ThreadPool*) { return false; }
bool ZoneAdjust(const SZoneAdjustSensor&, NvBitmapImageRep*, ThreadPool*) { return false; }

}  // namespace Nv::IC
