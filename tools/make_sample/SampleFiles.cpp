// Writing the sample's two files; see SampleFiles.h.
#include "tools/make_sample/SampleFiles.h"

#include "tools/make_sample/SampleProfile.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace ostrel_sample {

namespace {

// Creates or truncates the file and writes every byte. Each step runs only while the stream is
// still good, so the single check after close catches a failed open, write or close alike.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (out) out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

bool WriteSample(const std::string& capturePath, const std::string& profilesFolder, const SampleOptions& options,
                 std::string& error) {
    std::error_code ec;
    // The error_code overload reports failure in ec instead of throwing; a folder that already
    // exists is not an error.
    std::filesystem::create_directories(profilesFolder, ec);
    if (ec) {
        error = "cannot create " + profilesFolder + ": " + ec.message();
        return false;
    }
    // The profile is written first, and && skips the capture when it fails, so error keeps the
    // first failure's message.
    return WriteFile(std::filesystem::path(profilesFolder) / kProfileFileName, BuildSensorProfile(), error) &&
           WriteFile(capturePath, BuildSampleCapture(options), error);
}

}  // namespace ostrel_sample
