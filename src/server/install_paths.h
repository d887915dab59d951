// Texts made from the path of an installed program, without asking the file system. Any thread may
// call these. Those that return an optional answer a null text with nothing, and say so on standard
// error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A null text counts as empty.
std::string path_concat(const char* first, const char* second);

std::optional<std::string> path_strndup(const char* text, size_t maxLength);

// The folder: "/usr/bin" for "/usr/bin/prog", and "." for a bare name.
std::optional<std::string> path_extract_dir(const char* path);

// The folder above it, as far as the path names one: "/usr" for "/usr/bin/prog", and "bin" for
// "bin/prog".
std::optional<std::string> path_extract_prefix(const char* path);
