#pragma once
// Outside programs that check written files independently of the library
// (tiffinfo, tiffdump, exiftool, listgeo, xmllint, tifftopnm, ...).
//
// A test asks for a tool with OSTREL_REQUIRE_TOOL: the test is skipped when
// the tool is not installed on a developer machine, and fails when the
// environment says the tools are part of the run (OSTREL_REQUIRE_TOOLS=1,
// set by the CI script; scripts/bootstrap installs them).
#include <string>

#include <gtest/gtest.h>

namespace ostrel_test {

// The tool's path when an executable of that name is on PATH, else "".
std::string FindTool(const std::string& name);

// Whether a missing tool is a failure rather than a reason to skip.
bool ToolsRequired();

// Runs a shell command; its standard output, and the exit status in status.
std::string RunCommand(const std::string& command, int& status);

} // namespace ostrel_test

// Declares `var` as the tool's path, or leaves the test (skipped or failed).
#define OSTREL_REQUIRE_TOOL(var, name)                                                  \
    const std::string var = ::ostrel_test::FindTool(name);                              \
    if (var.empty()) {                                                                  \
        if (::ostrel_test::ToolsRequired()) FAIL() << "outside tool missing: " << name; \
        GTEST_SKIP() << "outside tool missing: " << name;                              \
    }
