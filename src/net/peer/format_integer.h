// Writes an integer in any base from 2 to 16, for modules that print ids. Any thread.
#pragma once

// Lower-case digits; a '-' only in base 10, where other bases write the magnitude. Any other base
// gives an empty text. `out` must hold 34 characters. Returns `out`.
char* FormatInteger(int value, char* out, int base);
