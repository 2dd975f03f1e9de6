/*
 * Returns each type's transform-profile hash: colour types 30, 34 and, for product 277, 31 share
 * one constant, while monochrome types 32, 33 and 35 share another; type 30 also scales the
 * software gain.
 */
#include "engine/sensor/RawImageRepIMX461.h"

namespace Nv::IC {

namespace {

constexpr uint32_t kColourProfile = 0xADA5FE0E;
constexpr uint32_t kMonochromeProfile = 0x7E10D32E;

}  // namespace

float CIMX461AQRImageRep::GetGain() const { return GetSoftwareGain() * 1.065f; }

uint32_t CIMX461AQRImageRep::GetTransformHash() const { return kColourProfile; }

uint32_t CIMX411AQRImageRep::GetTransformHash() const {
    const CTag* product = GetTagWithIDFromMakerNoteDirectory(kTagProductID);
    // A missing product tag counts as any other product.
    return product && product->m_Value == 277 ? kColourProfile : 0x977A7850;
}

uint32_t CIMX411ALRImageRep::GetTransformHash() const { return kMonochromeProfile; }

uint32_t CIMX461ALRImageRep::GetTransformHash() const { return kMonochromeProfile; }

uint32_t CIMX661AAQRImageRep::GetTransformHash() const { return kColourProfile; }

uint32_t CIMX661AAMRImageRep::GetTransformHash() const { return kMonochromeProfile; }

}  // namespace Nv::IC
