#include "server/bans/ban_list.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/file.h"
#include "base/format.h"
#include "net/peer/net_server_interface.h"
#include "server/log.h"

namespace {

constexpr char kTemporaryFileName[] = "velk.ban.temp";
constexpr char kBanTimeFormat[] = "[%d/%m/%y | %H:%M:%S]";

bool IsWordEnd(char c) { return c == ' ' || c == '\t'; }

// Only the first word of a line is read, so an operator may add comments after the address.
std::string_view FirstWord(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && IsWordEnd(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !IsWordEnd(line[end])) ++end;
  return line.substr(start, end - start);
}

// Calls `visit` with each line of `contents` as it stands, line feed included, and with the line
// that `visit` should judge: no line end, and no carriage return from a file of another system.
template <typename Visit>
void ForEachLine(std::string_view contents, Visit visit) {
  while (!contents.empty()) {
    const size_t feed = contents.find('\n');
    const std::string_view whole = contents.substr(0, feed == contents.npos ? feed : feed + 1);
    contents.remove_prefix(whole.size());

    std::string_view line = whole;
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(whole, line);
  }
}

}  // namespace

void BanList::BlockIp(const char* address, NetTime milliseconds) {
  net_.AddToBanList(address, milliseconds);
}

void BanList::UnblockIp(const char* address) { net_.RemoveFromBanList(address); }

void BanList::AddBan(std::string_view name, const char* address, std::string_view reason) {
  const std::string time = FormatLocalTime(kBanTimeFormat);
  net_.AddToBanList(address, 0);

  const File file = OpenFile(kBanFileName, "a+");
  if (!file) return;
  // A file that an editor left without a final line feed would fuse its last ban with this one.
  if (std::fseek(file.get(), -1, SEEK_END) == 0 && std::fgetc(file.get()) != '\n') {
    std::fputc('\n', file.get());
  }
  // A line end inside a name or reason would start a line whose first word is loaded as a ban.
  std::fprintf(file.get(), "%s %s %s - %s\n", OnOneLine(address).c_str(), time.c_str(),
               OnOneLine(name).c_str(), OnOneLine(reason).c_str());
}

void BanList::LoadBanList() {
  const std::optional<std::string> contents = ReadWholeFile(kBanFileName);
  if (!contents && errno != ENOENT) return;
  net_.ClearBanList();
  if (!contents) return;

  ForEachLine(*contents, [this](std::string_view, std::string_view line) {
    if (line.starts_with('#')) return;
    const std::string word(FirstWord(line));
    if (!word.empty()) net_.AddToBanList(word.c_str(), 0);
  });
  ServerLogText();
  ServerLogText("Ban list");
  ServerLogText("--------");
  ServerLog(" Loaded: %s", kBanFileName);
  ServerLogText();
}

void BanList::RemoveBan(const char* address) {
  net_.RemoveFromBanList(address);

  const std::optional<std::string> contents = ReadWholeFile(kBanFileName);
  if (!contents) return;
  std::string kept;
  ForEachLine(*contents, [&kept, address](std::string_view whole, std::string_view line) {
    const std::string_view word = FirstWord(line);
    if (word.empty() || word != address) kept += whole;
  });
  // Renaming over the old file replaces it in one step; until then the old file stands whole.
  if (!WriteWholeFile(kTemporaryFileName, AsBytes(kept)) ||
      std::rename(kTemporaryFileName, kBanFileName) != 0) {
    std::remove(kTemporaryFileName);
  }
}
