// The path helpers that the file list and its transfers share. Names that arrive from a peer are
// joined to a folder only through `JoinUnderDirectory`, which refuses the ones that could leave it.
// Any thread may call these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A joined path, its terminating zero included, fits in this many bytes.
inline constexpr size_t kMaxPathBytes = 512;

// Mode of the directories that the writers make.
inline constexpr unsigned kDirectoryMode = 0744;

bool IsSlash(char character);

// A final backslash becomes a slash, and a text that ends in neither gains one. Empty stays empty.
void AddTrailingSlash(std::string& text);

// Whether a search of the directory can be opened. False for a path too long to search.
bool DirectoryExists(std::string_view path);

// Encloses a text that holds a blank in double quotes.
void QuoteIfSpaces(std::string& text);

// Makes every directory on the way to the last separator, and takes backslashes as slashes. With
// bytes, writes them to the file at the rewritten path; without (null or a length of 0), makes a
// directory of the whole path. False for an empty path, or when the file cannot be written and
// closed or the directory cannot be made.
bool WriteFileCreatingDirectories(const char* path, const uint8_t* data, uint32_t length);

// The same for a file that may be empty: always a file, never a directory.
bool WriteBytesCreatingDirectories(std::string_view path, std::span<const uint8_t> bytes);

// Whether the name holds two consecutive dots, which could climb out of a folder.
bool HasParentReference(std::string_view name);

// Whether `name`, joined to `directory`, could name a file outside it: it holds "..", or it starts
// with a slash while the directory is empty.
bool CouldLeaveDirectory(std::string_view directory, std::string_view name);

// `directory` + '/' (unless it is empty or ends in a slash) + `name`. Nothing for a name that could
// leave the directory, and for a result that does not fit in `maxBytes` with its terminating zero.
std::optional<std::string> JoinUnderDirectory(std::string_view directory, std::string_view name,
                                              size_t maxBytes = kMaxPathBytes);
