#include "unicode/unicode.h"

#include <gtest/gtest.h>

namespace pel::unicode {
namespace {

TEST(Unicode, Properties) {
    EXPECT_EQ(general_category(U'A'), Gc::Lu);
    EXPECT_EQ(general_category(U'\u00e9'), Gc::Ll);
    EXPECT_EQ(general_category(U'\u0301'), Gc::Mn);
    EXPECT_EQ(general_category(U'\u200b'), Gc::Cf);
    EXPECT_EQ(general_category(U'\u00a0'), Gc::Zs);
    EXPECT_EQ(general_category(U'\U000E0000'), Gc::Cn);
    EXPECT_EQ(general_category(U'\U0010FFFF'), Gc::Cn);
    EXPECT_EQ(general_category(U'\uE000'), Gc::Co);
    EXPECT_EQ(general_category(U'\u4e2d'), Gc::Lo);

    EXPECT_TRUE(is_alphabetic(U'\u4e2d'));
    EXPECT_TRUE(is_alphabetic(U'\u00aa'));
    EXPECT_FALSE(is_alphabetic(U'1'));
    EXPECT_TRUE(is_numeric(U'\u00b2'));
    EXPECT_TRUE(is_numeric(U'\u00bd'));
    EXPECT_TRUE(is_alphanumeric(U'\u00bd'));
    EXPECT_TRUE(is_uppercase(U'\u00c9'));
    EXPECT_TRUE(is_lowercase(U'\u00df'));
    EXPECT_TRUE(is_grapheme_extend(U'\u0301'));
    EXPECT_FALSE(is_grapheme_extend(U'a'));
    EXPECT_TRUE(is_white_space(U'\u3000'));
    EXPECT_FALSE(is_white_space(U'\u200b'));
    EXPECT_TRUE(is_xid_start(U'\u00e9'));
    EXPECT_FALSE(is_xid_start(U'\u00b2'));
    EXPECT_FALSE(is_xid_continue(U'\u00bd'));
    EXPECT_TRUE(is_printable(U' '));
    EXPECT_FALSE(is_printable(U'\u00a0'));
    EXPECT_FALSE(is_printable(U'\u2028'));
}

TEST(Unicode, FullCaseMappings) {
    EXPECT_EQ(to_upper("stra\u00dfe"), "STRASSE");
    EXPECT_EQ(to_upper("\u00e9t\u00e9"), "\u00c9T\u00c9");
    EXPECT_EQ(to_lower("\u0130"), "i\u0307");
    EXPECT_EQ(to_lower("\u00c9COLE"), "\u00e9cole");
    // A capital sigma that ends a word becomes the final sigma; case-ignorable
    // characters (apostrophes, marks) are looked through on both sides.
    struct Sigma {
        std::string_view upper, lower;
    };
    const Sigma sigmas[] = {
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
        {"\u039f\u03a3 \u03a3\u0391", "\u03bf\u03c2 \u03c3\u03b1"},
        {"\u03a3", "\u03c3"},
        {"1\u03a3", "1\u03c3"},
        {"\u0391\u03a3.", "\u03b1\u03c2."},
        {"\u0391'\u03a3", "\u03b1'\u03c2"},
        {"\u0391\u03a3'\u0391", "\u03b1\u03c3'\u03b1"},
        {"\u0391\u0301\u03a3\u0301", "\u03b1\u0301\u03c2\u0301"},
        {"\u0391\u03a3\u03a3", "\u03b1\u03c3\u03c2"},
        {"a\u03a3\xff", "a\u03c2\xff"},
        {"\xff\u03a3", "\xff\u03c3"},
    };
    for (const Sigma& s : sigmas) EXPECT_EQ(to_lower(s.upper), s.lower) << s.upper;
    EXPECT_EQ(to_upper("\u4e2d"), "\u4e2d");
}

TEST(Unicode, Nfkc) {
    struct Case {
        std::string_view text, normal;
    };
    const Case cases[] = {
        {"fi", "fi"},
        {"\ufb01", "fi"},                                        // ligature: compatibility decomposition
        {"\uff4c\uff45\uff4e", "len"},                          // fullwidth letters
        {"\u212b", "\u00c5"},                                    // angstrom sign: singleton canonical mapping
        {"A\u030a", "\u00c5"},                                   // composed with its mark
        {"a\u0323\u0302", "\u1ead"},                            // marks composed in order of class
        {"a\u0302\u0323", "\u1ead"},                            // reordered first
        {"\u1e9b\u0323", "\u1e69"},                             // long s with dot above: compatibility then composed
        {"\u0344", "\u0308\u0301"},                             // excluded from composition
        {"\ud55c", "\ud55c"},                                    // Hangul syllable LV+T
        {"\u1112\u1161\u11ab", "\ud55c"},                      // and its jamo
        {"\u00bd", "1\u20442"},                                  // vulgar fraction
        {"\u0301a", "\u0301a"},                                  // a leading mark composes with nothing
        {"e\xff\u0301", "e\xff\u0301"},                        // a malformed byte blocks composition
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nfkc(c.text), c.normal) << c.text;
        EXPECT_EQ(is_nfkc(c.text), c.text == c.normal) << c.text;
    }
}

// Canonical forms only: what NFKC folds by compatibility stays.
TEST(Unicode, Nfc) {
    struct Case {
        std::string_view text, normal;
    };
    const Case cases[] = {
        {"Caf\u00e9", "Caf\u00e9"},
        {"Cafe\u0301", "Caf\u00e9"},  // decomposed, as some file systems store names
        {"E\u0301cole", "\u00c9cole"},
        {"\u212b", "\u00c5"},              // angstrom sign: singleton canonical mapping
        {"a\u0302\u0323", "\u1ead"},       // marks reordered by class, then composed
        {"\u1e9b\u0323", "\u1e9b\u0323"},  // long s with dot above keeps its long s
        {"\u0344", "\u0308\u0301"},        // excluded from composition
        {"\u1112\u1161\u11ab", "\ud55c"},  // Hangul jamo
        {"\ufb01", "\ufb01"},              // ligature: compatibility only
        {"\uff4c", "\uff4c"},              // fullwidth letter: compatibility only
        {"\u00bd", "\u00bd"},              // vulgar fraction: compatibility only
        {"e\xff\u0301", "e\xff\u0301"},    // a malformed byte blocks composition
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(nfc(c.text), c.normal) << c.text;
}

TEST(Unicode, Utf8) {
    std::string s = "a\u00e9\u4e2d\U0001F600";
    EXPECT_TRUE(is_valid_utf8(s));
    EXPECT_EQ(char_count(s), 4u);
    std::size_t pos = 0;
    std::string round;
    while (pos < s.size()) append_utf8(round, *decode(s, pos));
    EXPECT_EQ(round, s);

    for (std::string bad : {"\xff", "\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    }
}

}  // namespace
}  // namespace pel::unicode
