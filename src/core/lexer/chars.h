// Character classes shared by the lexer's readers.
#pragma once

#include "unicode/unicode.h"

namespace pel::lexer {

constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A letter that starts a name, a sigil name or a (rejected) sigil modifier.
inline bool starts_name(char32_t c) { return is_ascii_letter(c) || (c >= 0xAA && unicode::is_alphabetic(c)); }

}  // namespace pel::lexer
