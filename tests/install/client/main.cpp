// A client program built only against the installed package: it uses a
// public header and calls into the library.
#include <Ostrel/ConvertConfig.h>
#include <Ostrel/NvMetaObject.h>

#include <cstdio>

int main() {
    using Nv::Ostrel::ConvertConfig;
    const float top = ConvertConfig::ExposureRange.maximum;
    const ConvertConfig config = ConvertConfig().SetExposure(top + 10.0f);  // clamped into the range
    std::printf("client linked, exposure %.2f\n", static_cast<double>(config.GetExposure()));

    // A value handle without a value: the rational getter reports the error.
    bool error = false;
    const Nv::OstrelC::CURational rational = Nv::OstrelC::NvMetaObject().GetURational(error);
    if (!error || rational.denominator != 0) return 1;
    return config.GetExposure() == top ? 0 : 1;
}
