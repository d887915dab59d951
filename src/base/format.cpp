/*
 * Formats printf-style text by trying a stack buffer first and allocating the exact length only
 * when that is too small.
 */
#include "base/format.h"

#include <cstdio>
#include <ctime>

std::string FormatText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatTextList(format, arguments);
  va_end(arguments);
  return text;
}

std::string FormatTextList(const char* format, va_list arguments) {
  // Most texts fit here, and are then formatted only once.
  char shortText[512];
  va_list firstTry;
  // vsnprintf uses up the list it is given, so the first try works on a copy and leaves the
  // original for the second.
  va_copy(firstTry, arguments);
  const int result = std::vsnprintf(shortText, sizeof shortText, format, firstTry);
  va_end(firstTry);
  if (result < 0) return {};

  const auto length = static_cast<size_t>(result);
  // The terminator needs a place too, so 511 characters are the most that fit.
  if (length < sizeof shortText) return {shortText, length};
  std::string text(length, '\0');
  std::vsnprintf(text.data(), length + 1, format, arguments);
  return text;
}

std::string FormatLocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[256];
  // strftime returns 0 when the buffer is too small, which makes the string empty.
  return {text, std::strftime(text, sizeof text, format, &local)};
}
