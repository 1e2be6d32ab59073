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
    EXPECT_EQ(to_upper("\u4e2d"), "\u4e2d");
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
