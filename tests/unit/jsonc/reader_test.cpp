/*
 * Checks the JSONC reader through parse_jsonc, which takes a file name and text and returns a
 * Result holding either a JsonValue tree or an error whose text starts with that file name and a
 * position. Most tests run a table of cases through one loop, comparing whole trees, numbers or
 * strings, and parse_ok keeps that loop going past a failed parse. In the error table every
 * position is 0:0, while the nesting limit is reported at the exact line and column of the bracket
 * that crosses it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "jsonc/jsonc.h"

namespace pel::jsonc {
namespace {

// On a failed parse this records the input and the reader's message, then returns a
// default-constructed JsonValue so the caller's comparison fails instead of treating an error as a
// value; the file name shows up only in error text.
JsonValue parse_ok(std::string_view text) {
    Result<JsonValue> r = parse_jsonc("cfg.jsonc", text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
    return r.ok() ? std::move(r).value() : JsonValue();
}

// Builders for expected trees, so a case reads as nested obj and arr calls; numbers are written as
// 1.0 throughout because the reader gives them back as doubles.
JsonValue obj(Object pairs) { return JsonValue(std::move(pairs)); }
JsonValue arr(Array items) { return JsonValue(std::move(items)); }
JsonValue str(const char* s) { return JsonValue(std::string(s)); }

TEST(Jsonc, ReadsValues) {
    struct Case {
        std::string_view text;
        JsonValue expected;
    };
    // Covers trailing commas, line and block comments before, inside and after values, and
    // non-ASCII white space between tokens.
    const Case cases[] = {
        {"null", JsonValue(Null{})},
        {" true ", JsonValue(true)},
        {"false", JsonValue(false)},
        {"\"hi\"", str("hi")},
        {"[]", arr({})},
        {"[1, 2,]", arr({JsonValue(1.0), JsonValue(2.0)})},
        {"{}", obj({})},
        {"{ // a comment\n \"a\": 1, }", obj({{"a", JsonValue(1.0)}})},
        {"/* lead */ {\"a\": [true, null], \"b\": {\"a\": \"x\"}}",
         obj({{"a", arr({JsonValue(true), JsonValue(Null{})})}, {"b", obj({{"a", str("x")}})}})},
        // Object pairs keep file order.
        {"{\"z\": 1, \"a\": 2}", obj({{"z", JsonValue(1.0)}, {"a", JsonValue(2.0)}})},
        // An unterminated block comment after a complete value is accepted.
        {"1 /* open", JsonValue(1.0)},
        {"1 // end", JsonValue(1.0)},
        {"/**/1", JsonValue(1.0)},
        // Unicode white space between tokens.
        {"\u3000[\u00a01\u2028]\u0085", arr({JsonValue(1.0)})},
        // Keys compare byte for byte.
        {"{\"a\": 1, \"A\": 2}", obj({{"a", JsonValue(1.0)}, {"A", JsonValue(2.0)}})},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_ok(c.text), c.expected) << c.text;
}

// The reader accepts more than strict JSON: leading zeros, a bare trailing point and a point with
// no integer part. Exponents beyond the double range give signed infinity, and ones below it give
// zero, instead of an error.
TEST(Jsonc, ReadsNumbersAsLongestRunThenChecksIt) {
    struct Case {
        std::string_view text;
        double expected;
    };
    const Case cases[] = {
        {"-0.5e+3", -500.0}, {"1.", 1.0},           {"007", 7.0},     {"0", 0.0},
        {"-.5", -0.5},       {"1E2", 100.0},        {"2.5e-1", 0.25}, {"123456789012", 123456789012.0},
        {"1e999", INFINITY}, {"-1e999", -INFINITY}, {"1e-999", 0.0},  {"0.000001e-400", 0.0},
    };
    for (const Case& c : cases) {
        JsonValue v = parse_ok(c.text);
        // as_number returns null for a value that is not a number, and the ASSERT ends the test
        // before the next line would dereference it.
        ASSERT_NE(v.as_number(), nullptr) << c.text;
        EXPECT_EQ(*v.as_number(), c.expected) << c.text;
    }
    // -0 compares equal to 0.0, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(*parse_ok("-0").as_number()));
}

TEST(Jsonc, ReadsStringEscapes) {
    struct Case {
        std::string_view text;
        std::string expected;
    };
    const Case cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\n\r\t")", "\n\r\t"},
        {R"("\u00e9")", "\u00e9"},
        {R"("\u00E9")", "\u00e9"},
        {R"("\u4e2dx")", "\u4e2dx"},
        // Surrogates are not joined: each becomes U+FFFD.
        {R"("\ud83d\ude00")", "\ufffd\ufffd"},
        // A '+' may stand for the first hex digit.
        {R"("\u+041")", "A"},
        // Control characters and line feeds are taken unchanged.
        {"\"a\nb\tc\"", "a\nb\tc"},
        {"\"\u00e9\U0001F600\"", "\u00e9\U0001F600"},
    };
    for (const Case& c : cases) {
        JsonValue v = parse_ok(c.text);
        ASSERT_NE(v.as_str(), nullptr) << c.text;
        EXPECT_EQ(*v.as_str(), c.expected) << c.text;
    }
}

TEST(Jsonc, ReportsTheFirstError) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"", "expected a JSON value"},
        {"// only a comment\n/* and another */", "expected a JSON value"},
        {"/* open", "expected a JSON value"},
        {"[,]", "expected a JSON value"},
        {"[1,,2]", "expected a JSON value"},
        {"{\"a\": }", "expected a JSON value"},
        {"+1", "expected a JSON value"},
        {"'a'", "expected a JSON value"},
        {"[1 2]", "expected ',' or ']' in array"},
        {"[1", "expected ',' or ']' in array"},
        {"1-2", "invalid number '1-2'"},
        {"2e", "invalid number '2e'"},
        {"-", "invalid number '-'"},
        {"1.2.3", "invalid number '1.2.3'"},
        {"[-e5]", "invalid number '-e5'"},
        {"tru", "expected 'true'"},
        {"fals", "expected 'false'"},
        {"nul", "expected 'null'"},
        {"tRue", "expected 'true'"},
        {"truex", "unexpected trailing content"},
        {"1 2", "unexpected trailing content"},
        {"{} /", "unexpected trailing content"},
        {"{1: 2}", "expected a string key"},
        {"{\"a\": 1,", "expected a string key"},
        {"{\"a\" 1}", "expected ':' after key"},
        {"{\"a\": 1 \"b\": 2}", "expected ',' or '}' in object"},
        {"{\"a\": 1", "expected ',' or '}' in object"},
        {"{\"a\": 1, \"a\": 2}", "duplicate key 'a' (LDR-0001-R018)"},
        {"{\"x\": {\"a\": 1, \"b\": {}, \"a\": 2}}", "duplicate key 'a' (LDR-0001-R018)"},
        {"{\"a\fb\": 1, \"a\\u000cb\": 2}", "duplicate key 'a\\u{c}b' (LDR-0001-R018)"},
        {"\"abc", "unterminated string"},
        {"\"abc\\", "unknown escape in string"},
        {R"("\b")", "unknown escape in string"},
        {R"("\f")", "unknown escape in string"},
        {R"("\x41")", "unknown escape in string"},
        {R"("\u12")", "bad \\u escape"},
        {R"("\u12g4")", "bad \\u escape"},
        {R"("\u-123")", "bad \\u escape"},
        {R"("\u1+23")", "bad \\u escape"},
    };
    for (const Case& c : cases) {
        // A path that includes a directory is printed as given in the error prefix.
        Result<JsonValue> r = parse_jsonc("dir/pelorin.jsonc", c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().text(), "dir/pelorin.jsonc:0:0: error: " + std::string(c.message)) << c.text;
    }
}

// Duplicate detection is per object: the same key in two sibling objects of an array is accepted.
TEST(Jsonc, SameKeyInDifferentObjectsIsFine) {
    EXPECT_EQ(parse_ok("[{\"a\": 1}, {\"a\": 2}]"), arr({obj({{"a", JsonValue(1.0)}}), obj({{"a", JsonValue(2.0)}})}));
}

TEST(Jsonc, RefusesNestingBeyondTheLimitAtTheBracket) {
    // max_nesting arrays inside one another, each one closed, is the deepest text the reader
    // accepts.
    std::string ok_depth(max_nesting, '[');
    ok_depth.append(max_nesting, ']');
    EXPECT_TRUE(parse_jsonc("f", ok_depth).ok());

    // The object is level 1; the bracket that opens level 513 is the 512th, on line 2 after two
    // blanks and 511 brackets.
    std::string too_deep = "{\"a\":\n  ";
    too_deep.append(max_nesting, '[');
    // The brackets are never closed, yet the error is the depth one, so the limit is checked as
    // each bracket opens, before the missing ']' could be reported.
    Result<JsonValue> r = parse_jsonc("f", too_deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "f:2:514: error: arrays and objects nest deeper than 512 levels");

    // Far deeper input fails the same way instead of exhausting the stack; columns count characters.
    std::string hostile = "/* \u00e9 */" + std::string(1'000'000, '[');
    Result<JsonValue> h = parse_jsonc("f", hostile);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().text(), "f:1:520: error: arrays and objects nest deeper than 512 levels");
}

TEST(Jsonc, SkipsALeadingByteOrderMark) {
    EXPECT_EQ(parse_ok("\xEF\xBB\xBF{\"a\": 1}"), obj({{"a", JsonValue(1.0)}}));
    // Only at the start: elsewhere it is a character that starts no value.
    Result<JsonValue> r = parse_jsonc("f", "[\xEF\xBB\xBF]");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "expected a JSON value");
    // A mark and nothing else is an empty text.
    Result<JsonValue> empty = parse_jsonc("f", "\xEF\xBB\xBF");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message, "expected a JSON value");
}

// A byte that is not valid UTF-8 inside a string is not an error; it is replaced by U+FFFD.
TEST(Jsonc, InvalidUtf8BecomesReplacementCharacters) {
    JsonValue v = parse_ok("\"a\xff\"");
    ASSERT_NE(v.as_str(), nullptr);
    EXPECT_EQ(*v.as_str(), "a\ufffd");
}

}  // namespace
}  // namespace pel::jsonc
