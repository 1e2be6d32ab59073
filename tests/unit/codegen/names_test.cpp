/*
 * Checks the helpers that turn source names, strings, floats and dotted references into Python
 * text. Most tests run a table of inputs through one helper each. Two tests hand their results to
 * a Python interpreter through run_python, so Python's own keyword list and str.isidentifier judge
 * the output. The local dot builder makes the Call-wrapped Dot nodes that dotted_name and
 * pyref_chain walk.
 */
#include "codegen/names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "python_check.h"

namespace pel::codegen {
namespace {

using ast::Term;

// One row of the hygienic_name table: a source name, an optional mark and the expected Python
// name. A present mark becomes a __pel suffix after any keyword suffix, so "class" with mark 12
// gives class__kw__pel12.
struct NameCase {
    std::string input;
    std::optional<std::uint64_t> mark;
    std::string python;
};

// The rows fix each rewrite rule. A trailing ? becomes _p and ! becomes _bang. Any other character
// Python refuses becomes _u, its hex code and an underscore, so "a-b" gives a + _u2d_ + b. A
// leading digit gets an underscore prefix. Hard keywords such as yield and None get __kw, while
// the soft keyword match and a lowercase none pass unchanged.
TEST(Names, HygienicNameTable) {
    const NameCase cases[] = {
        {"empty?", {}, "empty_p"},
        {"save!", {}, "save_bang"},
        {"a-b", {}, "a_u2d_b"},
        {"a b", {}, "a_u20_b"},
        {"2fa", {}, "_2fa"},
        {"_", {}, "_"},
        {"", {}, ""},
        {"yield", {}, "yield__kw"},
        {"match", {}, "match"},
        {"None", {}, "None__kw"},
        {"none", {}, "none"},
        {"café", {}, "café"},
        {"class", 12, "class__kw__pel12"},
        {"x", 3, "x__pel3"},
        // Numeric characters that Python refuses in identifiers.
        {"x²", {}, "x_ub2_"},
        {"½", {}, "_ubd_"},
        // A digit that may continue but not start an identifier.
        {"٣x", {}, "_٣x"},
        {"a\xff", {}, "a_uff_"},
    };
    // Streaming c.input makes a failing row name its own input.
    for (const NameCase& c : cases) {
        EXPECT_EQ(hygienic_name(c.input, c.mark), c.python) << c.input;
    }
    // map_ident_chars rewrites characters only; keyword suffixing belongs to hygienic_name, so
    // yield comes back unchanged.
    EXPECT_EQ(map_ident_chars("yield"), "yield");
}

// The interpreter prints keyword.kwlist, and is_py_keyword must accept every entry. It must then
// reject near misses: case changes, prefixes, extensions, the soft keyword match, _ and the empty
// string.
TEST(Names, PythonKeywords) {
    // Python itself lists its keywords.
    testing::PyRun run = testing::run_python("import keyword\nprint(' '.join(keyword.kwlist))\n");
    std::istringstream listed(run.output);
    std::size_t count = 0;
    // count grows once per word read, so after the loop it holds the number of keywords Python
    // listed.
    for (std::string keyword; listed >> keyword; ++count) EXPECT_TRUE(is_py_keyword(keyword)) << keyword;
    // A Python whose keyword list has a length other than 35 fails here, even if every listed word
    // was accepted.
    EXPECT_EQ(count, 35u);
    for (std::string_view name : {"", "a", "i", "Tru", "Truee", "true", "match", "_", "nonlocals", "elsE", "\xff", "z"}) {
        EXPECT_FALSE(is_py_keyword(name)) << name;
    }
}

TEST(Names, MappedNamesAreValidPythonIdentifiers) {
    // Python itself judges: every mapped name must read as one identifier.
    std::string script = "import sys\nbad = [n for n in [";
    // Each name is mapped with map_ident and quoted with py_str_lit into the list literal. The
    // names cover superscripts, fractions, digits that may only continue a name, combining marks,
    // titlecase letters, letter-like numerals and subscripts.
    for (std::string_view name : {"x²", "½", "٣", "a·b", "é", "ǅ", "x\u0301", "ⅷ", "_٣", "〇", "a-b", "⁰x", "x₁"}) {
        script += py_str_lit(map_ident(name));
        script += ", ";
    }
    // The script prints only the names that fail isidentifier, so output "[]" means every mapped
    // name passed.
    script += "] if not n.isidentifier()]\nprint(bad)\n";
    testing::PyRun run = testing::run_python(script);
    EXPECT_EQ(run.output, "[]\n");
}

// camel_to_snake lowercases each uppercase letter and puts an underscore before every one but the
// first character. An acronym therefore splits letter by letter (JSONParser gives j_s_o_n_parser),
// and _Name gives __name. Non-ASCII capitals such as É are lowered too. module_py_path joins the
// converted segments with dots.
TEST(Names, CamelToSnakeAndModulePaths) {
    const std::pair<std::string, std::string> cases[] = {
        {"JsonParser", "json_parser"}, {"JSONParser", "j_s_o_n_parser"}, {"IO", "i_o"},
        {"_Name", "__name"},           {"already_snake", "already_snake"}, {"Élan", "élan"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(camel_to_snake(in), out) << in;
    std::vector<std::string> segs = {"MyApp", "JsonParser"};
    EXPECT_EQ(module_py_path(segs), "my_app.json_parser");
}

TEST(Names, StringEscapes) {
    // Newline, tab, backslash, double quote and carriage return get backslash escapes. The single
    // quote stays, since py_str_lit wraps the text in double quotes.
    EXPECT_EQ(escape_py_str("a\nb\tc\\d\"e\rf", false), "a\\nb\\tc\\\\d\\\"e\\rf");
    EXPECT_EQ(escape_py_str("it's é", false), "it's é");
    EXPECT_EQ(escape_py_str("{x}", false), "{x}");
    // The second argument doubles braces as an f-string needs; without it, braces pass through.
    EXPECT_EQ(escape_py_str("{x}", true), "{{x}}");
    // Python refuses a raw NUL in source; other control characters stay as they are.
    EXPECT_EQ(escape_py_str(std::string("a\0b", 3), false), "a\\x00b");
    // These bytes pass through raw, because only NUL is rewritten.
    EXPECT_EQ(escape_py_str("\x01\x1b\x7f\x0c", false), "\x01\x1b\x7f\x0c");
    EXPECT_EQ(py_str_lit("ok"), "\"ok\"");
    EXPECT_EQ(py_str_lit(""), "\"\"");
}

// py_float writes the shortest digits that read back to the same double. It uses positional
// notation with zeros in place of any exponent and always keeps a fractional part. Infinities and
// NaN are spelled as float() calls.
TEST(Names, FloatLiterals) {
    const std::pair<double, std::string> cases[] = {
        {3.0, "3.0"},
        {2.5, "2.5"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {1e20, "100000000000000000000.0"},
        {2.5e-5, "0.000025"},
        {-1.5, "-1.5"},
        // The shortest digits, padded with zeros, not the double's exact integer 99999999999999991611392.
        {1e23, "100000000000000000000000.0"},
        {-1e23, "-100000000000000000000000.0"},
        {0x1p60, "1152921504606847000.0"},
        {1.5e300, "15" + std::string(299, '0') + ".0"},
        {std::numeric_limits<double>::infinity(), "float(\"inf\")"},
        {-std::numeric_limits<double>::infinity(), "-float(\"inf\")"},
        {std::numeric_limits<double>::quiet_NaN(), "float(\"nan\")"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(py_float(value), text) << value;
    // 5e-324 is written as "0.", then 323 zeros, then a 5: 2 + 323 + 1 = 326 characters.
    EXPECT_EQ(py_float(5e-324).size(), 326u);  // positional, never an exponent
    // The largest finite double keeps its 17 shortest digits and then 292 zeros, giving 309
    // integer digits.
    EXPECT_EQ(py_float(1.7976931348623157e308), "17976931348623157" + std::string(292, '0') + ".0");
}

// docstring_body escapes just enough to keep text inside a triple-quoted string. A run of three
// quotes is backslashed, while a fourth quote after them stays plain because no triple is left.
// Every quote of a run that ends the text is escaped so it cannot merge with the closing
// delimiter. A leading quote stays as it is. NUL becomes \x00 and a carriage return becomes \r,
// while a newline, a tab and the other control bytes stay raw.
TEST(Names, DocstringBodies) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"Say \"hi\"", "Say \"hi\\\""},
        {"ends in two\"\"", "ends in two\\\"\\\""},
        {"a \"\"\" b", "a \\\"\\\"\\\" b"},
        {"four \"\"\"\" x", "four \\\"\\\"\\\"\" x"},
        {"\"\"\"", "\\\"\\\"\\\""},
        {"\"lead", "\"lead"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"cr\r\nlf\ttab", "cr\\r\nlf\ttab"},
        {"esc\x1b[1m\x7f", "esc\x1b[1m\x7f"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(docstring_body(in), out) << in;
}

// Builds a member access in the shape these helpers read: a Call wrapping a Dot, with is_call set
// when the member itself is called, args as the call's arguments and a fixed 1:1 span.
Term dot(Term base, std::string name, bool is_call = false, std::vector<Term> args = {}) {
    return ast::Call{ast::Dot{std::move(base), std::move(name), is_call}, std::move(args), Span{1, 1}};
}

// dotted_name accepts only a Var root followed by plain member accesses; a called member or an
// Atom root gives nullopt. pyref_chain starts from a PyRef and collects each segment. A
// parenthesized PyRef keeps its whole text as one segment and sets parenthesized.
TEST(Names, DottedNamesAndPyRefChains) {
    Term os_path = dot(ast::Var{"os", {}}, "path");
    EXPECT_EQ(dotted_name(os_path), "os.path");
    EXPECT_EQ(dotted_name(Term(ast::Var{"numpy", {}})), "numpy");
    EXPECT_EQ(dotted_name(dot(ast::Var{"os", {}}, "path", true)), std::nullopt);
    EXPECT_EQ(dotted_name(Term(ast::Atom{"os"})), std::nullopt);

    std::optional<PyRefChain> chain = pyref_chain(dot(dot(ast::PyRef{"os", false}, "path"), "join"));
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->segments, (std::vector<std::string>{"os", "path", "join"}));
    EXPECT_FALSE(chain->parenthesized);
    chain = pyref_chain(Term(ast::PyRef{"a.b.c", true}));
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->segments, (std::vector<std::string>{"a.b.c"}));
    EXPECT_TRUE(chain->parenthesized);
    // A member call in the middle ends the chain.
    EXPECT_EQ(pyref_chain(dot(dot(ast::PyRef{"os", false}, "getcwd", true), "x")), std::nullopt);
}

// pyref_import_path drops the last segment. It keeps the leading segments up to the first one that
// starts with an uppercase letter or is empty, so collections.OrderedDict.fromkeys imports
// collections and a, "", c, d imports a. A single segment is kept whole. A dot inside a segment or
// a leading underscore is copied as it is.
TEST(Names, PyRefImportPaths) {
    using Segs = std::vector<std::string>;
    const std::pair<Segs, std::string> cases[] = {
        {{"os", "path", "join"}, "os.path"},
        {{"math", "pi"}, "math"},
        {{"collections", "OrderedDict", "fromkeys"}, "collections"},
        {{"a", "b", "c", "d"}, "a.b.c"},
        {{"a", "", "c", "d"}, "a"},
        {{"os"}, "os"},
        {{"x.y", "z", "w"}, "x.y"},
        {{"a", "_b", "c"}, "a._b"},
    };
    for (const auto& [segs, path] : cases) EXPECT_EQ(pyref_import_path(segs, false), path);
    // With the parenthesized flag set, the single segment is the whole path, spaces and all.
    EXPECT_EQ(pyref_import_path(Segs{"whole text"}, true), "whole text");
}

}  // namespace
}  // namespace pel::codegen
