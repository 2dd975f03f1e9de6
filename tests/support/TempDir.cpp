/*
 * Makes a uniquely named directory under the system temporary directory with mkdtemp and removes
 * it with everything in it on destruction. Removal uses the error_code overload, so a failure to
 * delete is ignored and the destructor does not throw.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace ostrel_test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel_test_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so tmpl holds the created path
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("TempDir: mkdtemp failed");
    mPath = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
}

}  // namespace ostrel_test
