/*
 * Formats printf arguments into a string of at most kConsoleTextCapacity characters.
 */
#include "net_extensions/console/transport_interface.h"

#include <cstdio>

std::string FormatConsoleText(const char* format, va_list arguments) {
  char text[kConsoleTextCapacity + 1];
  vsnprintf(text, sizeof text, format, arguments);
  return text;
}
