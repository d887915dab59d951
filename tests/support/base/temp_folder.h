// A fresh folder that is removed with everything in it. File names are relative to the folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();

  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Creates the folders on the way to the file.
  void Write(std::string_view name, std::string_view contents) const;
  // Empty for a missing file.
  std::string Read(std::string_view name) const;
  bool Has(std::string_view name) const;

 private:
  std::filesystem::path path_;
};
