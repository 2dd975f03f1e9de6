/*
 * Writes and reads whole files in binary mode for tests: a write creates or truncates the file and
 * records a non-fatal gtest failure if the stream fails, while a read returns every byte read, or
 * an empty result when the file cannot be opened.
 */
#include "support/WholeFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace ostrel_test {

void WriteFile(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The stream is closed before it is checked, so a failure while flushing on close also trips
    // the check below.
    out.close();
    // ADD_FAILURE lets the running test continue, so later reads of this path see whatever was
    // actually written.
    if (!out) ADD_FAILURE() << "could not write " << size << " bytes to " << path;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, bytes.data(), bytes.size());
}

void WriteTextFile(const std::string& path, std::string_view text) { WriteFile(path, text.data(), text.size()); }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // `istreambuf_iterator` copies every byte unchanged, including whitespace; an unopened stream
    // yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ostrel_test
