#pragma once

// The system's locale query for the user's language, answered from the POSIX locale variables:
// the first set of LC_ALL, LC_MESSAGES and LANG gives its language part in lower case
// ("pt_BR.UTF-8" -> "pt"); "C", "POSIX", nothing set, or a value without a language gives "en".

#include <cstdint>

using LCID = uint32_t;
using LCTYPE = uint32_t;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x0059;

// Writes the value and its terminator into data (size characters) and returns the characters
// written, terminator included; 0 for another locale or type, or when data is too small.
int GetLocaleInfoW (LCID locale, LCTYPE type, wchar_t* data, int size);
