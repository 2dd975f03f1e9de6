// Finding and running outside check programs.
#include "support/ExternalTools.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

namespace ostrel_test {

// Splits PATH on ':' and skips empty entries. It returns the first dir/name that access reports as
// executable, and falls back to /usr/bin:/bin when PATH is unset.
std::string FindTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

// Only the exact value "1" makes tools required.
bool ToolsRequired()
{
    const char* required = std::getenv("OSTREL_REQUIRE_TOOLS");
    return required && std::string(required) == "1";
}

// Reads the command's standard output until EOF. status is -1 when popen fails or the process did
// not exit normally, for example when it was killed by a signal.
std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    std::array<char, 4096> buffer;
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

} // namespace ostrel_test
