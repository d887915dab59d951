/*
 * Rewrites the relative paths on a command line as absolute ones, both plain arguments and the
 * values of a few flags, so that they still name the same files after the process changes its
 * working folder; it must therefore run before that change.
 */
#include "fuzz/support/absolute_paths.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::array<std::string_view, 4> kPathFlags{
    "-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-features_dir="};

std::string Absolute(std::string_view path) {
  return std::filesystem::absolute(std::filesystem::path(path)).string();
}

}  // namespace

void MakePathsAbsolute(int* argc, char*** argv) {
  // Static, because the caller's argv points into both vectors after the return.
  static std::vector<std::string> texts;
  static std::vector<char*> arguments;
  texts.reserve(static_cast<size_t>(*argc));
  for (int index = 0; index < *argc; ++index) {
    const std::string_view argument = (*argv)[index];
    std::string text(argument);
    if (index > 0 && !argument.empty() && argument.front() != '-') {
      text = Absolute(argument);
    }
    for (const std::string_view flag : kPathFlags) {
      // With /work as the current folder, "-dict=a.txt" becomes "-dict=/work/a.txt"; a flag with
      // an empty value stays as it is.
      if (argument.starts_with(flag) && argument.size() > flag.size()) {
        text = std::string(flag) + Absolute(argument.substr(flag.size()));
      }
    }
    texts.push_back(std::move(text));
  }
  // Pointers are taken only once `texts` is complete, since growth could move the characters of
  // short strings.
  for (std::string& text : texts) arguments.push_back(text.data());
  arguments.push_back(nullptr);
  *argv = arguments.data();
}
