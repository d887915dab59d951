#include "support/script/image_program.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int WriteImageProgram(int argc, char** argv, std::string_view image) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <image path>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path path = argv[1];
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << image;
  return 0;
}
