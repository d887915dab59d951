// printf into a string of whatever length it takes.
#pragma once

#include <cstdarg>
#include <string>

[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string FormatTextList(const char* format, va_list arguments);

// The local time of day through `strftime`; empty when it comes to more than 255 characters.
std::string FormatLocalTime(const char* format);
