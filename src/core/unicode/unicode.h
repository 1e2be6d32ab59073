// Unicode character properties and UTF-8 text handling shared by every stage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pel::unicode {

// General categories, in the order of the Unicode standard; unassigned code points are Cn.
enum class Gc : std::uint8_t {
    Lu, Ll, Lt, Lm, Lo,
    Mn, Mc, Me,
    Nd, Nl, No,
    Pc, Pd, Ps, Pe, Pi, Pf, Po,
    Sm, Sc, Sk, So,
    Zs, Zl, Zp,
    Cc, Cf, Cs, Co, Cn,
};

Gc general_category(char32_t c);
bool is_alphabetic(char32_t c);
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);
bool is_grapheme_extend(char32_t c);
bool is_white_space(char32_t c);
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);
// Numeric: general category Nd, Nl or No.
bool is_numeric(char32_t c);
bool is_alphanumeric(char32_t c);
// Printable: not Cc, Cf, Cs, Co, Cn, Zl, Zp, and not Zs other than the ASCII space.
bool is_printable(char32_t c);

// Full (multi-character, unconditional) case mappings, appended as UTF-8.
void append_upper(std::string& out, char32_t c);
void append_lower(std::string& out, char32_t c);
std::string to_upper(std::string_view text);
// The full mappings, and a capital sigma that ends a word lowers to final sigma.
std::string to_lower(std::string_view text);

// Normalization Form KC, the form in which Python reads identifiers: compatibility
// decomposition, canonical ordering, canonical composition. Malformed bytes are kept
// as they are, and each ends the run of characters that compose around it.
std::string nfkc(std::string_view text);
bool is_nfkc(std::string_view text);
// Normalization Form C: canonical decomposition, ordering and composition, so that
// texts that differ only in how accents are encoded (é as one character or as e and a
// combining accent) become the same; malformed bytes as for `nfkc`.
std::string nfc(std::string_view text);
// Every byte below 0x80: such text is its own NFKC form.
bool is_ascii(std::string_view text);

// UTF-8. `decode` reads the scalar value starting at `pos` and advances `pos`;
// malformed input yields nothing and leaves `pos` unchanged.
std::optional<char32_t> decode(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view text);
// Number of scalar values of valid UTF-8 text.
std::size_t char_count(std::string_view text);

// `c` as a message shows it: a character that would not show as itself (a line feed, a form feed,
// a combining accent) is written as an escape, `\n`, `\t`, `\r`, `\0` or `\u{c}`; any other as it is.
void append_visible(std::string& out, char32_t c);
// The same for each character of `text`; a malformed byte shows as `\u{fffd}`.
std::string visible(std::string_view text);

}  // namespace pel::unicode
