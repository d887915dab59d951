/*
 * Creates a uniquely named folder under the system's temporary one and makes it current.
 */
#include "fuzz/support/fresh_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/support/absolute_paths.h"

void MoveIntoFreshFolder(int* argc, char*** argv) {
  MakePathsAbsolute(argc, argv);
  // Static, because the exit handler captures nothing and runs after this returns.
  static std::string folder =
      (std::filesystem::temp_directory_path() / "velk-fuzz-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) std::abort();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  std::filesystem::current_path(folder);
}
