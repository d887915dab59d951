// Files of the C library that close themselves, and whole files read and written at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// `fopen`, except that the programs which this process starts do not inherit the file.
File OpenFile(const std::string& path, const char* mode);

// Nothing when the file does not open or cannot be read to its end; `errno` then says why.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Creates the file or replaces its contents. True only when every byte was written and the file
// closed cleanly, so that a full disk is not taken for a saved file.
bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes);
