// A processing recipe file is outside input: any text must load into a recipe
// or fail with the library's exception, and a recipe that loads must save.
#include "FuzzTarget.h"

#include "Ostrel/ConvertConfig.h"
#include "Ostrel/SdkException.h"

#include <string>

using Nv::Ostrel::ConvertConfig;
using Nv::Ostrel::SdkException;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const ConvertConfig config =
            ConvertConfig::Deserialize(std::string(reinterpret_cast<const char*>(data), size));
        (void)config.Serialize();
    } catch (const SdkException&) {
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OstrelFuzzSeeds() {
    ConvertConfig changed = ConvertConfig().SetExposure(1.5f).SetSaturation(-0.25f);
    const std::string texts[] = {ConvertConfig().Serialize(), changed.Serialize(), "{\"modelVersion\": 1}"};
    std::vector<std::vector<uint8_t>> seeds;
    for (const std::string& t : texts) seeds.emplace_back(t.begin(), t.end());
    return seeds;
}
