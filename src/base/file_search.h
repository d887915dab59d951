// Finds files: whether one exists, and what a directory holds. Any thread may call these.
#pragma once

#include <cstdint>

// Whether the path opens for reading.
bool FileExists(const char* path);

struct FindData {
  static constexpr int kNameSize = 260;
  static constexpr uint32_t kRegularFile = 0;
  static constexpr uint32_t kDirectory = 0x10;

  char name[kNameSize];
  uint32_t attributes;
  uint32_t size;  // In bytes; the highest value for a file that is larger still.
};

// A search goes through "." and "..", then the rest in the directory's own order. It sees regular
// files, links to them and directories. A link to a directory is left out, since it could lead a
// walk of the tree round in circles.

// Opens a search for "<directory>/<shell pattern>" and gives its first match, or an empty name when
// there is none. Returns a handle that stays valid until it is closed, or -1 when the directory
// cannot be opened.
int _findfirst(const char* path, FindData* found);

// Gives the next entry that matches or is a directory, and returns 0; returns -1 at the end. The
// size is written only for a match.
int _findnext(int handle, FindData* found);

// Returns 0. For a handle that is not open, complains on standard output and returns -1.
int _findclose(int handle);
