/*
 * Implements UTF-8 decoding and encoding, Unicode property lookups, case mapping and NFC/NFKC
 * normalisation, using binary searches over the sorted generated tables of tables.h. Text is
 * walked with `decode`, which leaves `pos` unmoved on a malformed sequence, so each caller steps
 * past one byte itself. Normalisation decomposes the well-formed characters into a run of code
 * points, and `append_composed` then reorders and recomposes that run. A malformed byte flushes
 * the run first, so the byte keeps its place.
 */
#include "unicode/unicode.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "unicode/tables.h"

namespace pel::unicode {
namespace {

// `upper_bound` on `lo` finds the first range that starts after `c`, so only the range before it
// can hold `c`; the ranges must be sorted by `lo` and must not overlap. With ranges [0x41,0x5A]
// and [0x61,0x7A], c = 0x60 lands after the first range and fails `c <= hi`.
bool in_ranges(const tables::Range* ranges, std::size_t size, char32_t c) {
    const tables::Range* end = ranges + size;
    const tables::Range* it =
        std::upper_bound(ranges, end, c, [](char32_t v, const tables::Range& r) { return v < r.lo; });
    return it != ranges && c <= (it - 1)->hi;
}

const tables::CaseMapping* find_mapping(const tables::CaseMapping* table, std::size_t size, char32_t c) {
    const tables::CaseMapping* end = table + size;
    const tables::CaseMapping* it =
        std::lower_bound(table, end, c, [](const tables::CaseMapping& m, char32_t v) { return m.from < v; });
    // Binary search by `from`; the result is nullptr when `c` has no entry, and callers treat that
    // as `c` mapping to itself.
    return it != end && it->from == c ? it : nullptr;
}

void append_mapped(std::string& out, const tables::CaseMapping* table, std::size_t size, char32_t c) {
    const tables::CaseMapping* m = find_mapping(table, size, c);
    if (m == nullptr) {
        append_utf8(out, c);
        return;
    }
    // Unused slots hold 0, so one code point can expand into up to three.
    for (char32_t to : m->to) {
        if (to != 0) append_utf8(out, to);
    }
}

// `append` gets each scalar value with the bytes [start, end) it was decoded from;
// malformed bytes are copied as they are.
template <class F>
std::string map_text(std::string_view text, F append) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        std::optional<char32_t> c = decode(text, pos);
        if (!c) {
            out.push_back(text[pos++]);
            continue;
        }
        append(out, *c, start, pos);
    }
    return out;
}

}  // namespace

Gc general_category(char32_t c) {
    const tables::CategoryRange* begin = tables::categories;
    const tables::CategoryRange* end = begin + tables::categories_size;
    const tables::CategoryRange* it =
        std::upper_bound(begin, end, c, [](char32_t v, const tables::CategoryRange& r) { return v < r.lo; });
    // A code point before the first range, or in a gap between ranges, counts as unassigned (Cn).
    if (it == begin || c > (it - 1)->hi) return Gc::Cn;
    return (it - 1)->category;
}

bool is_alphabetic(char32_t c) {
    // OR-ing 0x20 folds ASCII capitals onto lower case: 'A' (0x41) becomes 0x61 'a', while '@'
    // (0x40) becomes 0x60 and stays outside the range.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return in_ranges(tables::alphabetic, tables::alphabetic_size, c);
}
bool is_uppercase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return in_ranges(tables::uppercase, tables::uppercase_size, c);
}
bool is_lowercase(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return in_ranges(tables::lowercase, tables::lowercase_size, c);
}
bool is_grapheme_extend(char32_t c) { return in_ranges(tables::grapheme_extend, tables::grapheme_extend_size, c); }
bool is_white_space(char32_t c) { return in_ranges(tables::white_space, tables::white_space_size, c); }
bool is_xid_start(char32_t c) { return in_ranges(tables::xid_start, tables::xid_start_size, c); }
bool is_xid_continue(char32_t c) { return in_ranges(tables::xid_continue, tables::xid_continue_size, c); }

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    Gc gc = general_category(c);
    return gc == Gc::Nd || gc == Gc::Nl || gc == Gc::No;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_printable(char32_t c) {
    // The space is printable even though its category Zs is refused below; controls, format,
    // surrogate, private-use, unassigned code points and the other separators are not printable.
    if (c == U' ') return true;
    switch (general_category(c)) {
    case Gc::Cc:
    case Gc::Cf:
    case Gc::Cs:
    case Gc::Co:
    case Gc::Cn:
    case Gc::Zs:
    case Gc::Zl:
    case Gc::Zp:
        return false;
    default:
        return true;
    }
}

namespace {

// Titlecase letters (Lt) are neither upper nor lower case, but they still count as cased.
bool is_cased(char32_t c) { return is_lowercase(c) || is_uppercase(c) || general_category(c) == Gc::Lt; }

// Case_Ignorable: marks, format characters, modifier letters and symbols, and the
// apostrophes and mid-word punctuation of word breaking (MidLetter, MidNumLet, Single_Quote).
bool is_case_ignorable(char32_t c) {
    static constexpr char32_t mid_word[] = {U'\'',  U'.',   U':',   0xB7,   0x387,  0x55F,  0x5F4,  0x2018, 0x2019,
                                            0x2024, 0x2027, 0xFE13, 0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
    if (std::find(std::begin(mid_word), std::end(mid_word), c) != std::end(mid_word)) return true;
    Gc gc = general_category(c);
    return gc == Gc::Mn || gc == Gc::Me || gc == Gc::Cf || gc == Gc::Lm || gc == Gc::Sk;
}

constexpr char32_t capital_sigma = U'\u03A3';

// Whether the first character that is not case-ignorable, scanning from `pos` toward
// the end of the text (or toward its start when `backward`), is cased. A malformed
// byte ends the scan as an uncased character would.
bool cased_beyond_ignorables(std::string_view text, std::size_t pos, bool backward) {
    while (backward ? pos > 0 : pos < text.size()) {
        std::size_t at = pos;
        if (backward) {
            // Steps back over up to three continuation bytes to a possible lead byte; the `pos -
            // at < 4` bound stops a long run of stray continuation bytes from being walked past.
            do --at;
            while (at > 0 && pos - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
        }
        std::size_t next = at;
        std::optional<char32_t> c = decode(text, next);
        // When scanning backward, the decoded sequence must end exactly at `pos`; otherwise the
        // bytes before `pos` were not one well-formed character, and the scan stops as it would on
        // an uncased one.
        if (!c || (backward && next != pos)) return false;
        if (!is_case_ignorable(*c)) return is_cased(*c);
        pos = backward ? at : next;
    }
    return false;
}

// Unicode's Final_Sigma condition for the capital sigma at [start, end): a cased letter
// before it and none after it, case-ignorable characters skipped both ways. Each scan
// stops at the first other character, so the text is read a bounded number of times.
bool is_word_final(std::string_view text, std::size_t start, std::size_t end) {
    // In "ΟΔΟΣ" the sigma has a cased Ο before it and nothing after, so it is word-final; a lone
    // "Σ" has no cased letter before it and so lowers to σ.
    return cased_beyond_ignorables(text, start, true) && !cased_beyond_ignorables(text, end, false);
}

}  // namespace

void append_upper(std::string& out, char32_t c) { append_mapped(out, tables::to_upper, tables::to_upper_size, c); }
void append_lower(std::string& out, char32_t c) { append_mapped(out, tables::to_lower, tables::to_lower_size, c); }

std::string to_upper(std::string_view text) {
    return map_text(text, [](std::string& out, char32_t c, std::size_t, std::size_t) { append_upper(out, c); });
}
std::string to_lower(std::string_view text) {
    return map_text(text, [text](std::string& out, char32_t c, std::size_t start, std::size_t end) {
        // Only capital sigma depends on its context: it lowers to final ς at the end of a word and
        // to σ elsewhere, while every other code point takes its table mapping.
        if (c == capital_sigma) {
            append_utf8(out, is_word_final(text, start, end) ? U'\u03C2' : U'\u03C3');
        } else {
            append_lower(out, c);
        }
    });
}

namespace {

// Hangul syllables decompose and compose by arithmetic rather than through the tables.
constexpr char32_t hangul_s = 0xAC00, hangul_l = 0x1100, hangul_v = 0x1161, hangul_t = 0x11A7;
// A syllable index is built as (L * 21 + V) * 28 + T, so 588 = 21 * 28 syllables share each
// leading consonant; T = 0 means there is no trailing consonant.
constexpr char32_t hangul_l_count = 19, hangul_v_count = 21, hangul_t_count = 28;
constexpr char32_t hangul_n_count = hangul_v_count * hangul_t_count;
constexpr char32_t hangul_s_count = hangul_l_count * hangul_n_count;

std::uint8_t combining_class(char32_t c) {
    // Everything below U+0300 is a starter (class 0), so the table is searched only for code
    // points above that.
    if (c < 0x300) return 0;
    const tables::CombiningClassRange* begin = tables::combining_classes;
    const tables::CombiningClassRange* end = begin + tables::combining_classes_size;
    const tables::CombiningClassRange* it = std::upper_bound(
        begin, end, c, [](char32_t v, const tables::CombiningClassRange& r) { return v < r.lo; });
    if (it == begin || c > (it - 1)->hi) return 0;
    return (it - 1)->combining_class;
}

// A decomposition table and the code points its entries point into.
struct DecompositionTable {
    const tables::Decomposition* entries;
    std::size_t size;
    const char32_t* data;
};

const DecompositionTable compatibility{tables::decompositions, tables::decompositions_size, tables::decomposition_data};
const DecompositionTable canonical{tables::canonical_decompositions, tables::canonical_decompositions_size,
                                   tables::canonical_decomposition_data};

void append_decomposed(std::vector<char32_t>& out, char32_t c, const DecompositionTable& table) {
    if (c >= hangul_s && c < hangul_s + hangul_s_count) {
        char32_t index = c - hangul_s;
        // For U+AC01, index 1 gives L = 0x1100 + 1 / 588 = 0x1100 and V = 0x1161 + (1 % 588) / 28
        // = 0x1161; since 1 % 28 is 1, it also gives T = 0x11A8.
        out.push_back(hangul_l + index / hangul_n_count);
        out.push_back(hangul_v + index % hangul_n_count / hangul_t_count);
        if (index % hangul_t_count != 0) out.push_back(hangul_t + index % hangul_t_count);
        return;
    }
    const tables::Decomposition* begin = table.entries;
    const tables::Decomposition* end = begin + table.size;
    const tables::Decomposition* it =
        std::lower_bound(begin, end, c, [](const tables::Decomposition& d, char32_t v) { return d.from < v; });
    // A code point without an entry is its own decomposition; an entry's data is the full
    // decomposition, so no further lookup is made.
    if (it == end || it->from != c) {
        out.push_back(c);
        return;
    }
    out.insert(out.end(), table.data + it->start, table.data + it->start + it->length);
}

std::optional<char32_t> compose_pair(char32_t first, char32_t second) {
    if (first >= hangul_l && first < hangul_l + hangul_l_count && second >= hangul_v &&
        second < hangul_v + hangul_v_count) {
        // A leading consonant plus a vowel gives an LV syllable with no trailing part: 0x1100 and
        // 0x1161 give 0xAC00 + 0 = 0xAC00.
        return hangul_s + ((first - hangul_l) * hangul_v_count + (second - hangul_v)) * hangul_t_count;
    }
    // Only an LV syllable (its index divisible by 28) takes a trailing consonant; `hangul_t`
    // itself is excluded because T = 0 means none, so 0xAC00 with 0x11A8 gives 0xAC01.
    if (first >= hangul_s && first < hangul_s + hangul_s_count && (first - hangul_s) % hangul_t_count == 0 &&
        second > hangul_t && second < hangul_t + hangul_t_count) {
        return first + (second - hangul_t);
    }
    const tables::Composition* begin = tables::compositions;
    const tables::Composition* end = begin + tables::compositions_size;
    // Binary search on the pair (first, second), which needs the table sorted by that pair.
    const tables::Composition* it = std::lower_bound(begin, end, std::pair{first, second},
                                                     [](const tables::Composition& m, std::pair<char32_t, char32_t> v) {
                                                         return std::pair{m.first, m.second} < v;
                                                     });
    if (it == end || it->first != first || it->second != second) return std::nullopt;
    return it->composite;
}

// Canonical ordering and composition of one run of decomposed, well-formed text, appended as UTF-8.
void append_composed(std::string& out, std::vector<char32_t>& run) {
    // Each stretch of non-starters is sorted by combining class, equal classes keeping their order.
    std::size_t i = 0;
    while (i < run.size()) {
        // Starters stay in place, and only each maximal stretch of non-starters is reordered, so
        // marks given in a different order end up equal.
        if (combining_class(run[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < run.size() && combining_class(run[end]) != 0) ++end;
        std::stable_sort(run.begin() + static_cast<std::ptrdiff_t>(i), run.begin() + static_cast<std::ptrdiff_t>(end),
                         [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
        i = end;
    }
    // A character joins the last starter unless a character between them blocks it: one of the same
    // or a higher class. `last_class` is the class of the last character kept, 0 for the starter itself.
    std::size_t kept = 0;
    std::optional<std::size_t> starter;
    int last_class = -1;
    // Composition rewrites `run` in place: `kept` never passes the read position, so entries not
    // yet read are never overwritten.
    for (char32_t c : run) {
        int cls = combining_class(c);
        // A character composes with the starter only if the last kept character has a lower class;
        // after a kept mark of class 230, a second mark of class 230 is blocked. `last_class == 0`
        // lets a character directly after the starter join it, as a Hangul vowel joins its leading
        // consonant.
        if (starter && (last_class < cls || last_class == 0)) {
            if (std::optional<char32_t> composite = compose_pair(run[*starter], c)) {
                // The composite replaces the starter and `c` is dropped, so `last_class` keeps the
                // class of the last character actually kept.
                run[*starter] = *composite;
                continue;
            }
        }
        // A starter that did not compose becomes the one that later characters try to join.
        if (cls == 0) starter = kept;
        last_class = cls;
        run[kept++] = c;
    }
    for (std::size_t k = 0; k < kept; ++k) append_utf8(out, run[k]);
    run.clear();
}

}  // namespace

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

namespace {

std::string normalize(std::string_view text, const DecompositionTable& table) {
    // Pure ASCII is its own NFC and NFKC form, so it is copied without being decoded.
    if (is_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::vector<char32_t> run;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::optional<char32_t> c = decode(text, pos);
        if (!c) {
            // The run is flushed before the malformed byte so the output keeps the input order; no
            // composition reaches across the byte.
            append_composed(out, run);
            out.push_back(text[pos++]);
            continue;
        }
        append_decomposed(run, *c, table);
    }
    append_composed(out, run);
    return out;
}

}  // namespace

std::string nfkc(std::string_view text) { return normalize(text, compatibility); }

std::string nfc(std::string_view text) { return normalize(text, canonical); }

// Malformed bytes pass through `nfkc` unchanged, so they alone never make the text differ from its
// normal form.
bool is_nfkc(std::string_view text) { return is_ascii(text) || nfkc(text) == text; }

std::optional<char32_t> decode(std::string_view text, std::size_t& pos) {
    // On any failure `pos` is left unmoved, and callers step past one byte themselves.
    if (pos >= text.size()) return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t len;
    char32_t c;
    char32_t min;
    // The lead byte gives the length, its payload bits and the smallest value that length may
    // encode; stray continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up fail here.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + len > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum of 0x80), values past
    // U+10FFFF, and UTF-16 surrogates.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    pos += len;
    return c;
}

void append_visible(std::string& out, char32_t c) {
    switch (c) {
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\0': out += "\\0"; return;
    default: break;
    }
    // Printable ASCII is copied as it is; beyond ASCII, a printable code point is copied unless it
    // is a grapheme extender, which would attach to the output before it.
    if ((c >= 0x20 && c < 0x7f) || (!is_grapheme_extend(c) && is_printable(c))) {
        append_utf8(out, c);
        return;
    }
    static const char hex[] = "0123456789abcdef";
    char digits[8];
    int n = 0;
    for (char32_t v = c; n == 0 || v != 0; v >>= 4) digits[n++] = hex[v & 0xF];
    out += "\\u{";
    while (n > 0) out += digits[--n];
    out += '}';
}

std::string visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::optional<char32_t> c = decode(text, pos);
        if (!c) {
            // A malformed byte becomes the replacement character's escape and only that one byte
            // is skipped, so each bad byte shows once.
            out += "\\u{fffd}";
            ++pos;
            continue;
        }
        append_visible(out, *c);
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // Uses the UTF-8 byte layout: 0xE9 gives 0xC3 (0xC0 | 0xE9 >> 6), then 0xA9 (0x80 | 0x29).
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!decode(text, pos)) return false;
    }
    return true;
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (char ch : text) {
        // Counts every byte that is not a continuation byte, so well-formed text gives its code
        // point count; a stray lead byte counts once, and a stray continuation byte does not
        // count.
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace pel::unicode
