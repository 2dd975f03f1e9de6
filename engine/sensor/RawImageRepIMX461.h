#pragma once
// The sensor family of types 30 to 35; matrix and zone grid as type 27.
#include "engine/sensor/RawImageRepIMX211.h"

namespace Nv::IC {

// Type 30.
class CIMX461AQRImageRep : public CIMX211ImageRep {
public:
    using CIMX211ImageRep::CIMX211ImageRep;
    float GetGain() const override;
    uint32_t GetTransformHash() const override;
};

// Type 31: shares the type-30 profile when the product id (tag 768) is 277.
class CIMX411AQRImageRep : public CIMX461AQRImageRep {
public:
    using CIMX461AQRImageRep::CIMX461AQRImageRep;
    uint32_t GetTransformHash() const override;
};

// Type 32, monochrome.
class CIMX411ALRImageRep : public CIMX411AQRImageRep {
public:
    using CIMX411AQRImageRep::CIMX411AQRImageRep;
    bool IsMonochrome() const override { return true; }
    uint32_t GetTransformHash() const override;
};

// Type 33, monochrome.
class CIMX461ALRImageRep : public CIMX461AQRImageRep {
public:
    using CIMX461AQRImageRep::CIMX461AQRImageRep;
    bool IsMonochrome() const override { return true; }
    uint32_t GetTransformHash() const override;
};

// Type 34.
class CIMX661AAQRImageRep : public CIMX461AQRImageRep {
public:
    using CIMX461AQRImageRep::CIMX461AQRImageRep;
    uint32_t GetTransformHash() const override;
};

// Type 35, monochrome.
class CIMX661AAMRImageRep : public CIMX461AQRImageRep {
public:
    using CIMX461AQRImageRep::CIMX461AQRImageRep;
    bool IsMonochrome() const override { return true; }
    uint32_t GetTransformHash() const override;
};

}  // namespace Nv::IC
