#pragma once
// The library's own way from a public decode recipe to the decode record
// that the core takes unchanged.
#include "C/Source/IceDecodeSetup.h"
#include "Ostrel/DecodeConfig.h"

namespace Nv::Ostrel {

struct DecodeConfigAccess {
    static Nv::OstrelC::IceDecodeSetup Setup(const DecodeConfig& config);
};

} // namespace Nv::Ostrel
