// Lays finished code, data and tables out as the bytes of a script image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/machine_types.h"

struct ImageOptions {
  bool compact = false;
  // Table entries that hold their names, in place of a name table.
  bool inlineNames = false;
  // For the heap and the stack together.
  int stackBytes = 16 * 1024;
};

struct ImageEntry {
  std::string name;
  cell value;
};

// The tables are written in the order given here.
struct ImageContents {
  std::vector<ImageEntry> publics;
  std::vector<ImageEntry> natives;
  std::vector<ImageEntry> variables;
  std::vector<ImageEntry> tags;
  std::vector<cell> code;
  std::vector<cell> data;
  cell mainEntry = -1;
};

// The compact encoding of the cells, as an image with `ImageOptions::compact` stores them.
std::vector<uint8_t> CompactCells(const std::vector<cell>& cells);

std::vector<uint8_t> WriteImage(const ImageContents& contents, const ImageOptions& options = {});
