/*
 * Turns the capture's sensor type (the value of tag 259) into a newly made representation of the
 * matching sensor class, each built from the same tag map. A map without tag 259, or a type
 * outside 25 and 27 to 35, gives an empty pointer.
 */
#include "engine/sensor/RawImageRepFactory.h"

#include "engine/sensor/RawImageRepIMX161.h"
#include "engine/sensor/RawImageRepIMX211.h"
#include "engine/sensor/RawImageRepIMX461.h"

namespace Nv::IC {

std::shared_ptr<CRawImageRep> CRawImageRepFactory(const TagMap& tags) {
    const auto it = tags.find(kTagSensorType);
    if (it == tags.end()) return nullptr;
    // The type is read from the tag's m_Value whatever the tag's kind; no size or kind check is
    // made here.
    switch (it->second.m_Value) {
        case 25: return std::make_shared<CIMX161ImageRep>(tags);
        case 27: return std::make_shared<CIMX211ImageRep>(tags);
        case 28: return std::make_shared<CIMX211BQEImageRep>(tags);
        case 29: return std::make_shared<CIMX211ALEImageRep>(tags);
        case 30: return std::make_shared<CIMX461AQRImageRep>(tags);
        case 31: return std::make_shared<CIMX411AQRImageRep>(tags);
        case 32: return std::make_shared<CIMX411ALRImageRep>(tags);
        case 33: return std::make_shared<CIMX461ALRImageRep>(tags);
        case 34: return std::make_shared<CIMX661AAQRImageRep>(tags);
        case 35: return std::make_shared<CIMX661AAMRImageRep>(tags);
        // Type 26 and every other unlisted value land here.
        default: return nullptr;
    }
}

}  // namespace Nv::IC
