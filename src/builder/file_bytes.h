// Whole-file reads and writes of the image builder (PE files in, images
// out), shared with the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);
// Writes (replaces) the file; false when that fails.
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
