// The decode recipe: its choices and their record for the core.
#include "Ostrel/DecodeConfig.h"

#include "Ostrel/RawImage.h"
#include "api/DecodeConfigRecord.h"
#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {

// Built at compile time, so a client's own static initialisers can read it.
constinit const DecodeConfig DecodeConfig::Defaults{true, true};

// Changes this recipe and returns a copy of it. A chained call therefore changes that copy, not
// the original object.
DecodeConfig DecodeConfig::SetDualExposureOutput(DualExposureOutput output) {
    m_DualExposureOutput = static_cast<int32_t>(output);
    return *this;
}

DualExposureOutput DecodeConfig::GetDualExposureOutput() const {
    return static_cast<DualExposureOutput>(m_DualExposureOutput);
}

// Each enum becomes a single bool. Only Apply sets the clamp and only Subtract sets the offset;
// any other value clears them.
DecodeConfig DecodeConfig::BlackLeveling(BlackClamp clamp, DigitalOffset offset) {
    m_BlackClamp = clamp == BlackClamp::Apply;
    m_DigitalOffset = offset == DigitalOffset::Subtract;
    return *this;
}

BlackClamp DecodeConfig::GetBlackClamp() const { return m_BlackClamp ? BlackClamp::Apply : BlackClamp::Skip; }

bool DecodeConfig::GetDigitalOffset() const { return m_DigitalOffset; }

SensorBayerOutput DecodeConfig::ApplyTo(const RawImage& image) const {
    return GuardPublicCall([&] {
        return image.Decode(*this, std::allocator<unsigned char>(), false);
    });
}

// Only these four fields of the core record are written here; each is copied from the recipe
// unchanged.
Nv::OstrelC::IceDecodeSetup DecodeConfigAccess::Setup(const DecodeConfig& config) {
    Nv::OstrelC::IceDecodeSetup setup;
    setup.dualExposureOutput = config.m_DualExposureOutput;
    setup.digitalOffset = config.m_DigitalOffset;
    setup.blackClamp = config.m_BlackClamp;
    setup.fullFrame = config.m_FullFrame;
    return setup;
}

} // namespace Nv::Ostrel
