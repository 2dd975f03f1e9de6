#pragma once
// Whole files for the tests: written in one go (created or truncated) and
// read back whole. A file that cannot be written completely fails the
// running test; one that cannot be read reads as empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_test {

void WriteFile(const std::string& path, const void* data, std::size_t size);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteTextFile(const std::string& path, std::string_view text);

std::vector<uint8_t> ReadFile(const std::string& path);
std::string ReadTextFile(const std::string& path);

}  // namespace ostrel_test
