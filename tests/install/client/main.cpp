// A client program built only against the installed package: it uses a
// public header and calls into the library.
#include <Ostrel/ConvertConfig.h>

#include <cstdio>

int main() {
    using Nv::Ostrel::ConvertConfig;
    const float top = ConvertConfig::ExposureRange.maximum;
    const ConvertConfig config = ConvertConfig().SetExposure(top + 10.0f);  // clamped into the range
    std::printf("client linked, exposure %.2f\n", static_cast<double>(config.GetExposure()));
    return config.GetExposure() == top ? 0 : 1;
}
