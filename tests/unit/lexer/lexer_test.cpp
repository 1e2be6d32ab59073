/*
 * Checks the lexer's tokenize, which turns a source and file name into either a vector of tokens
 * ending in Eof or a single error, along with Lexer::next_token, is_alias_segment and
 * integer_range_error. Most tests compare each token's debug text through kinds, which leaves
 * spans out, so one table line states what a source lexes to. Spans are checked separately, and
 * interpolations carry their own token vectors whose spans are positions in the whole file. Error
 * cases compare the full message, including file, line and column, and the line-end tests check
 * that CRLF sources lex exactly like their LF versions.
 */
#include "lexer/lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pel::lexer {
namespace {

// The debug text of every token of `source`, spans left out.
std::vector<std::string> kinds(std::string_view source) {
    // A failed tokenize becomes a one-element vector holding the error text, so success and
    // failure share one equality check and a wrong error shows up in the diff.
    Result<std::vector<Token>> tokens = tokenize(source, "t.pel");
    if (!tokens) return {"error: " + tokens.error().text()};
    std::vector<std::string> out;
    for (const Token& token : *tokens) out.push_back(debug(token.tok));
    return out;
}

// On failure this records the error and returns no tokens, so a following size ASSERT stops the
// test instead of indexing an empty vector.
std::vector<Token> lex_ok(std::string_view source) {
    Result<std::vector<Token>> tokens = tokenize(source, "t.pel");
    EXPECT_TRUE(tokens.ok()) << (tokens.ok() ? "" : tokens.error().text());
    return tokens.ok() ? std::move(*tokens) : std::vector<Token>{};
}

struct KindsCase {
    std::string source;
    std::vector<std::string> expected;
};

void expect_kinds(const std::vector<KindsCase>& cases) {
    for (const KindsCase& c : cases) EXPECT_EQ(kinds(c.source), c.expected) << "source: " << c.source;
}

// Line ends, blank lines, comments and ';' fold into at most one Newline between two tokens. Any
// that come before the first token are dropped and one after the last is kept. A backslash before
// a line end joins the two lines with no Newline.
TEST(Lexer, LayoutAndNewlines) {
    expect_kinds({
        {"", {"Eof"}},
        {"  \t# only a comment\n\n;\r\n", {"Eof"}},
        {"x\n\n  \n# note\ny", {R"(Ident("x"))", "Newline", R"(Ident("y"))", "Eof"}},
        {"a;b", {R"(Ident("a"))", "Newline", R"(Ident("b"))", "Eof"}},
        {"\n\nx", {R"(Ident("x"))", "Eof"}},
        {"x\n", {R"(Ident("x"))", "Newline", "Eof"}},
        {"x # trailing", {R"(Ident("x"))", "Eof"}},
        {"x \\\n+ 1", {R"(Ident("x"))", R"(Op("+"))", "Int(1)", "Eof"}},
    });
}

// Underscores between digits are dropped and leading zeros are allowed. A point makes a float only
// when a digit follows it, an exponent only when a digit follows the e or its sign, and there is
// no hex form. An integer one past the 64-bit maximum is still lexed, because the minus is a
// separate Op token.
TEST(Lexer, Numbers) {
    expect_kinds({
        {"1_000", {"Int(1000)", "Eof"}},
        {"007", {"Int(7)", "Eof"}},
        {"1.5", {"Float(1.5)", "Eof"}},
        {"1e3 1E3", {"Float(1000.0)", "Float(1000.0)", "Eof"}},
        {"2.5e-3 1e+2", {"Float(0.0025)", "Float(100.0)", "Eof"}},
        {"1_0.5_0", {"Float(10.5)", "Eof"}},
        {"1.", {"Int(1)", R"(Op("."))", "Eof"}},
        {"1..5", {"Int(1)", R"(Op(".."))", "Int(5)", "Eof"}},
        {"1.foo", {"Int(1)", R"(Op("."))", R"(Ident("foo"))", "Eof"}},
        {"1.2.3", {"Float(1.2)", R"(Op("."))", "Int(3)", "Eof"}},
        {"1e_3", {"Int(1)", R"(Ident("e_3"))", "Eof"}},
        {"9223372036854775807", {"Int(9223372036854775807)", "Eof"}},
        // The magnitude of the lowest integer, which the parser takes only after a minus.
        {"-9223372036854775808", {R"(Op("-"))", "Int(9223372036854775808)", "Eof"}},
        {"00_9223372036854775808", {"Int(9223372036854775808)", "Eof"}},
        {"1e400", {"Float(inf)", "Eof"}},
        {"1e-400", {"Float(0.0)", "Eof"}},
        {"-1", {R"(Op("-"))", "Int(1)", "Eof"}},
        {"0x1F", {"Int(0)", R"(Ident("x1F"))", "Eof"}},
    });
}

TEST(Lexer, FloatValuesAtTheEdgesOfTheRange) {
    struct Case {
        std::string source;
        double value;
    };
    std::string big_mantissa = "1" + std::string(400, '0') + "e-50";    // 1e350
    std::string tiny_mantissa = "0." + std::string(400, '0') + "1e50";  // 1e-351
    std::string huge_exponent = "1e99999999999999999999999";
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : std::vector<Case>{
             {"0.1", 0.1},
             {"1.7976931348623157e308", 1.7976931348623157e308},
             {"1.8e308", inf},
             {"4.9406564584124654e-324", 4.9406564584124654e-324},
             {"2e-324", 0.0},
             {big_mantissa, inf},
             {tiny_mantissa, 0.0},
             {huge_exponent, inf},
             {"0e999999", 0.0},
         }) {
        std::vector<Token> tokens = lex_ok(c.source);
        // Two tokens: the Float and the closing Eof.
        ASSERT_EQ(tokens.size(), 2u) << c.source;
        const tok::Float* f = tokens[0].tok.as<tok::Float>();
        ASSERT_NE(f, nullptr) << c.source;
        EXPECT_EQ(f->value, c.value) << c.source;
        // No literal gives negative zero, since a minus is lexed as its own Op.
        EXPECT_FALSE(std::signbit(f->value)) << c.source;
    }
}

// A name written directly before ':' becomes a KwKey even when it is a keyword or capitalized,
// while '::' stays an operator. A trailing '?' or '!' joins the name, but in x!=y the '!' starts
// '!=' instead. The case of the first letter chooses UpIdent or Ident for non-ASCII letters too,
// and a letter with no case, as in 中文, gives an Ident.
TEST(Lexer, NamesKeywordsAndKeys) {
    expect_kinds({
        {"do: else: Name: do end",
         {R"(KwKey("do"))", R"(KwKey("else"))", R"(KwKey("Name"))", R"(Kw("do"))", R"(Kw("end"))", "Eof"}},
        {"fn when and or not true false nil rescue after in",
         {R"(Kw("fn"))", R"(Kw("when"))", R"(Kw("and"))", R"(Kw("or"))", R"(Kw("not"))", R"(Kw("true"))",
          R"(Kw("false"))", R"(Kw("nil"))", R"(Kw("rescue"))", R"(Kw("after"))", R"(Kw("in"))", "Eof"}},
        {"a::b", {R"(Ident("a"))", R"(Op("::"))", R"(Ident("b"))", "Eof"}},
        {"a: b", {R"(KwKey("a"))", R"(Ident("b"))", "Eof"}},
        {"a:", {R"(KwKey("a"))", "Eof"}},
        {"empty? save! x!=y",
         {R"(Ident("empty?"))", R"(Ident("save!"))", R"(Ident("x"))", R"(Op("!="))", R"(Ident("y"))", "Eof"}},
        {"nil? Nil endx", {R"(Ident("nil?"))", R"(UpIdent("Nil"))", R"(Ident("endx"))", "Eof"}},
        {"_x _ _Up", {R"(Ident("_x"))", R"(Ident("_"))", R"(Ident("_Up"))", "Eof"}},
        {"Élan élan ªb µ 中文 x١",
         {R"(UpIdent("Élan"))", R"(Ident("élan"))", R"(Ident("ªb"))", R"(Ident("µ"))", R"(Ident("中文"))",
          R"(Ident("x١"))", "Eof"}},
    });
}

// A token's text is a view of the source only while its length fits the token; a longer name is
// kept as a copy, and reads the same.
TEST(Lexer, NamesTooLongForATokenViewAreKeptWhole) {
    std::string name(70'000, 'n');
    std::vector<Token> tokens = lex_ok("x " + name + " :" + name + " Up" + name);
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[1].tok, Tok(tok::Ident{name}));
    EXPECT_EQ(tokens[2].tok, Tok(tok::Atom{name}));
    EXPECT_EQ(tokens[3].tok, Tok(tok::UpIdent{"Up" + name}));
    // The UpIdent starts after "x " (2), the name (70,000), " :" (2), the name again (70,000) and
    // one space, so its column is 2 + 70,000 + 2 + 70,000 + 1 + 1 = 140,006; positions stay exact
    // past very long names.
    EXPECT_EQ(tokens[3].span, (Span{1, 140'006}));
}

// A ':' before a name gives an Atom even for keywords and capitalized names, and a quoted atom
// takes escapes. $(…) holds a dotted module name and sets the PyRef flag, while a bare $name stops
// at the first dot. Only $python written directly before '(' opens raw Python text; inside it #{…}
// is not interpolated, parentheses nest and \) yields ')'.
TEST(Lexer, AtomsAndPythonReferences) {
    expect_kinds({
        {":ok :ok? :Foo :do :nil :_x",
         {R"(Atom("ok"))", R"(Atom("ok?"))", R"(Atom("Foo"))", R"(Atom("do"))", R"(Atom("nil"))", R"(Atom("_x"))",
          "Eof"}},
        {R"(:"a b" :"" :"a\tb")", {R"(Atom("a b"))", R"(Atom(""))", R"(Atom("a\tb"))", "Eof"}},
        {"$(a.b) $(a_1)", {R"(PyRef("a.b", true))", R"(PyRef("a_1", true))", "Eof"}},
        {"$math.pi $_x", {R"(PyRef("math", false))", R"(Op("."))", R"(Ident("pi"))", R"(PyRef("_x", false))", "Eof"}},
        {"$python(print(1))", {R"~(Sigil("$python", [Text("print(1)")]))~", "Eof"}},
        {R"~($python(a #{b} \) (c)))~", {R"~(Sigil("$python", [Text("a #{b} ) (c)")]))~", "Eof"}},
        {"$pythonx(1)", {R"(PyRef("pythonx", false))", R"~(Op("("))~", "Int(1)", R"~(Op(")"))~", "Eof"}},
        {"$python (1)", {R"(PyRef("python", false))", R"~(Op("("))~", "Int(1)", R"~(Op(")"))~", "Eof"}},
    });
}

TEST(Lexer, Operators) {
    // Every operator, separated by spaces; lexing this one string must give each operator as its
    // own token, in order.
    std::string all = R"(\\ |> ++ <> .. -> <- => == != <= >= // %{ ( ) [ ] { } , . + - * / < > = | ^ & @ % !)";
    std::vector<std::string> expected;
    std::size_t start = 0;
    while (start < all.size()) {
        // find gives npos after the last operator and min clamps it to the end; start then passes
        // the end and the loop stops.
        std::size_t stop = std::min(all.find(' ', start), all.size());
        std::string op = all.substr(start, stop - start);
        // This operator is two backslashes, which debug escapes to four, so its expected text is
        // written out instead of built from op.
        expected.push_back(op == "\\\\" ? R"(Op("\\\\"))" : "Op(\"" + op + "\")");
        start = stop + 1;
    }
    expected.push_back("Eof");
    EXPECT_EQ(kinds(all), expected);
    // Operators match the longest form first: "..." is ".." then ".", while "%{" forms only with
    // no space between the two characters.
    expect_kinds({
        {"...", {R"(Op(".."))", R"(Op("."))", "Eof"}},
        {"% {", {R"(Op("%"))", R"(Op("{"))", "Eof"}},
        {"|>>", {R"(Op("|>"))", R"(Op(">"))", "Eof"}},
        {"a<-b", {R"(Ident("a"))", R"(Op("<-"))", R"(Ident("b"))", "Eof"}},
    });
}

TEST(Lexer, Strings) {
    expect_kinds({
        {R"("a\tb")", {R"(Str([Text("a\tb")]))", "Eof"}},
        {R"("")", {R"(Str([Text("")]))", "Eof"}},
        {R"("\e")", {R"(Str([Text("\u{1b}")]))", "Eof"}},
        {R"("\"\#{x}\0\\\n\r")", {R"(Str([Text("\"#{x}\0\\\n\r")]))", "Eof"}},
        {R"("# a #b")", {R"(Str([Text("# a #b")]))", "Eof"}},
        {"\"a\nb\"", {R"(Str([Text("a\nb")]))", "Eof"}},
        {R"("#{x}")",
         {R"(Str([Interp([(Ident("x"), Span { line: 1, col: 4 }), (Eof, Span { line: 1, col: 5 })])]))", "Eof"}},
        {R"("#{}")", {R"(Str([Interp([(Eof, Span { line: 1, col: 4 })])]))", "Eof"}},
        {R"("a#{x}")",
         {R"(Str([Text("a"), Interp([(Ident("x"), Span { line: 1, col: 5 }), (Eof, Span { line: 1, col: 6 })])]))",
          "Eof"}},
        {R"("#{f("}")}")",
         {R"(Str([Interp([(Ident("f"), Span { line: 1, col: 4 }), (Op("("), Span { line: 1, col: 5 }), )"
          R"~((Str([Text("}")]), Span { line: 1, col: 6 }), (Op(")"), Span { line: 1, col: 9 }), )~"
          R"((Eof, Span { line: 1, col: 10 })])]))",
          "Eof"}},
        {R"("#{ {1} }")",
         {R"(Str([Interp([(Op("{"), Span { line: 1, col: 5 }), (Int(1), Span { line: 1, col: 6 }), )"
          R"((Op("}"), Span { line: 1, col: 7 }), (Eof, Span { line: 1, col: 9 })])]))",
          "Eof"}},
        // A comment inside the code runs to the closing brace at most.
        {R"("#{x # c}b")",
         {R"(Str([Interp([(Ident("x"), Span { line: 1, col: 4 }), (Eof, Span { line: 1, col: 9 })]), Text("b")]))",
          "Eof"}},
    });
}

TEST(Lexer, Sigils) {
    expect_kinds({
        {R"(~r/a\/b/)", {R"(Sigil("r", [Text("a/b")]))", "Eof"}},
        {R"(~r/\d+/)", {R"(Sigil("r", [Text("\\d+")]))", "Eof"}},
        {R"(~s/\(\n/)", {R"(Sigil("s", [Text("\\(\\n")]))", "Eof"}},
        {R"(~s/a\\/)", {R"(Sigil("s", [Text("a\\")]))", "Eof"}},
        // A regular expression keeps the escapes that mean something to it.
        {R"(~r/a\\/)", {R"(Sigil("r", [Text("a\\\\")]))", "Eof"}},
        {R"(~r|a\||)", {R"(Sigil("r", [Text("a\\|")]))", "Eof"}},
        {R"(~r(a\)))", {R"x(Sigil("r", [Text("a\\)")]))x", "Eof"}},
        {R"(~r[a\]])", {R"(Sigil("r", [Text("a\\]")]))", "Eof"}},
        {R"(~r{a\}})", {R"(Sigil("r", [Text("a\\}")]))", "Eof"}},
        {R"(~r"a\"")", {R"(Sigil("r", [Text("a\"")]))", "Eof"}},
        {R"(~r/a\\d/)", {R"(Sigil("r", [Text("a\\\\d")]))", "Eof"}},
        {"~s(a(b)c)", {R"(Sigil("s", [Text("a(b)c")]))", "Eof"}},
        {R"(~s(a\)b))", {R"(Sigil("s", [Text("a)b")]))", "Eof"}},
        {"~w[a [b]] ~s{x} ~s|y| ~s\"z\"",
         {R"(Sigil("w", [Text("a [b]")]))", R"(Sigil("s", [Text("x")]))", R"(Sigil("s", [Text("y")]))",
          R"(Sigil("s", [Text("z")]))", "Eof"}},
        {"~s(#{x})",
         {R"(Sigil("s", [Interp([(Ident("x"), Span { line: 1, col: 6 }), (Eof, Span { line: 1, col: 7 })])]))", "Eof"}},
        {R"(~s/#{"a"}/)",
         {R"(Sigil("s", [Interp([(Str([Text("a")]), Span { line: 1, col: 6 }), (Eof, Span { line: 1, col: 9 })])]))",
          "Eof"}},
        {"~c(#{x})", {R"(Sigil("c", [Text("#{x}")]))", "Eof"}},
        {"~R/#{x}/ ~rs/a/", {R"(Sigil("R", [Text("#{x}")]))", R"(Sigil("rs", [Text("a")]))", "Eof"}},
        {"~r/a/ i", {R"(Sigil("r", [Text("a")]))", R"(Ident("i"))", "Eof"}},
        {"~s\"\"\"\n  a \"b\" \\n\n  \"\"\"", {R"(Sigil("s", [Text("a \"b\" \\n\n")]))", "Eof"}},
        {"~r\"\"", {R"(Sigil("r", [Text("")]))", "Eof"}},
    });
}

// The indentation of the closing """ is removed from each line, and the line break right after the
// opening quotes is dropped. When the closing quotes do not start their own line, nothing is
// removed. A line indented less than the closing quotes keeps what it has, a tab is not taken as
// indentation, and two quotes followed by text are an empty string.
TEST(Lexer, Heredocs) {
    expect_kinds({
        {"\"\"\"\n  hello\n  world\n  \"\"\"", {R"(Str([Text("hello\nworld\n")]))", "Eof"}},
        {"\"\"\"\n  hello\n  world\"\"\"", {R"(Str([Text("\n  hello\n  world")]))", "Eof"}},
        {"\"\"\"\n hello\n  world\n  \"\"\"", {R"(Str([Text(" hello\nworld\n")]))", "Eof"}},
        {"\"\"\"\n    deeper\n  x\n  \"\"\"", {R"(Str([Text("  deeper\nx\n")]))", "Eof"}},
        {"\"\"\"\n\ta\n  \"\"\"", {R"(Str([Text("\ta\n")]))", "Eof"}},
        {"\"\"\"\n\"\"\"", {R"(Str([Text("")]))", "Eof"}},
        {"\"\"\"a\n  \"\"\"", {R"(Str([Text("a\n  ")]))", "Eof"}},
        {"\"\"\"\n  say \"hi\" \"\" a\\tb\n  \"\"\"", {R"(Str([Text("say \"hi\" \"\" a\tb\n")]))", "Eof"}},
        {"\"\"\"\n  a #{x}  b\n  c\n  \"\"\"",
         {R"(Str([Text("a "), Interp([(Ident("x"), Span { line: 2, col: 7 }), (Eof, Span { line: 2, col: 8 })]), )"
          R"(Text("  b\nc\n")]))",
          "Eof"}},
        {"\"\"\"#{x}\n\"\"\"",
         {R"(Str([Interp([(Ident("x"), Span { line: 1, col: 6 }), (Eof, Span { line: 1, col: 7 })]), Text("\n")]))",
          "Eof"}},
        {"\"\"x", {R"(Str([Text("")]))", R"(Ident("x"))", "Eof"}},
        {":\"\"\"\n  a\n  \"\"\"", {R"(Atom("a\n"))", "Eof"}},
    });
}

// A CRLF line end reads as a line feed: every source below gives the same tokens with CRLF line ends
// as with LF ones. A carriage return elsewhere stays what it is.
TEST(Lexer, CrlfLineEndsReadAsLineFeeds) {
    // Turns each LF into CRLF, including those inside strings, sigils and $python code.
    auto with_crlf = [](std::string_view source) {
        std::string out;
        for (char c : source) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    for (std::string_view source : {
             "x\n\n  # note\ny",
             "x \\\n+ 1",
             "\"\"\"\n  hello\n    world\n  \"\"\"",
             "\"\"\"\n  hello\n  world\"\"\"",
             "\"\"\"\n  a #{x + 1}  b\n  c\n  \"\"\"",
             "\"two\nlines\"",
             "\"ends in\\\n\"",
             ":\"\"\"\n  a\n  \"\"\"",
             "~s\"\"\"\n  a #{x}\n  \"\"\"",
             "~sql\"\"\"\n  b\n  \"\"\"",
             "~w(a\nb) ~r/a\\\nb/",
             "$python(f(\n  1))",
         }) {
        // Both versions go through kinds, so top-level spans are not compared, but the debug text
        // of Interp parts includes spans, so positions inside interpolations must match too.
        EXPECT_EQ(kinds(with_crlf(source)), kinds(source)) << "source: " << source;
    }
    // A lone carriage return stays in the text; in \r\r\n only the last pair becomes a line feed.
    expect_kinds({
        {"\"a\rb\" ~s(a\rb)", {R"(Str([Text("a\rb")]))", R"(Sigil("s", [Text("a\rb")]))", "Eof"}},
        {"\"a\r\r\nb\"", {R"(Str([Text("a\r\nb")]))", "Eof"}},
    });
}

// A tab, é and 中 each count as one column: x is at 2, é at 4, 中 at 6, y at 8, and Eof at 11 after
// the two trailing spaces.
TEST(Lexer, SpansCountCharacters) {
    std::vector<Token> tokens = lex_ok("\tx é 中 y  ");
    std::vector<Span> spans;
    for (const Token& t : tokens) spans.push_back(t.span);
    EXPECT_EQ(spans, (std::vector<Span>{{1, 2}, {1, 4}, {1, 6}, {1, 8}, {1, 11}}));

    // A key's span is that of its name; a newline run keeps its first position.
    tokens = lex_ok(" do: 1  ;\n\n\"a\nb\" x");
    // "do:" is at column 2 and the 1 at 6. The run of ';' and two line ends is one Newline at the
    // ';' (column 9). The two-line string starts at 3:1, and x follows its closing quote and a
    // space at 4:4.
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].span, (Span{1, 2}));
    EXPECT_EQ(tokens[1].span, (Span{1, 6}));
    EXPECT_EQ(tokens[2].span, (Span{1, 9}));
    EXPECT_EQ(tokens[3].span, (Span{3, 1}));
    EXPECT_EQ(tokens[4].span, (Span{4, 4}));
    EXPECT_EQ(tokens[5].span, (Span{4, 5}));
}

// Returns the tokens of interpolation number part inside a Str or Sigil token. For any other token
// or part it records a failure and returns a static empty vector, which outlives the call so the
// returned reference stays valid.
const std::vector<Token>& interp_tokens(const Token& token, std::size_t part) {
    const std::vector<LexStrPart>* parts = nullptr;
    if (const tok::Str* s = token.tok.as<tok::Str>()) parts = &s->parts;
    if (const tok::Sigil* s = token.tok.as<tok::Sigil>()) parts = &s->parts;
    static const std::vector<Token> none;
    if (!parts || part >= parts->size() || !std::holds_alternative<LexInterp>((*parts)[part])) {
        ADD_FAILURE() << "no interpolation in " << debug(token);
        return none;
    }
    return std::get<LexInterp>((*parts)[part]).tokens;
}

std::vector<std::string> debug_all(const std::vector<Token>& tokens) {
    std::vector<std::string> out;
    for (const Token& t : tokens) out.push_back(debug(t));
    return out;
}

TEST(Lexer, InterpolationPositionsMapIntoTheFile) {
    std::vector<Token> tokens = lex_ok("\n\n    \"ab#{x + 1}\"");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(debug_all(interp_tokens(tokens[0], 1)),
              (std::vector<std::string>{R"((Ident("x"), Span { line: 3, col: 10 }))",
                                        R"((Op("+"), Span { line: 3, col: 12 }))",
                                        R"((Int(1), Span { line: 3, col: 14 }))", "(Eof, Span { line: 3, col: 15 })"}));

    // Later lines of the code keep their own columns.
    tokens = lex_ok("  \"#{a\n  b}\"");
    EXPECT_EQ(
        debug_all(interp_tokens(tokens[0], 0)),
        (std::vector<std::string>{R"((Ident("a"), Span { line: 1, col: 6 }))", "(Newline, Span { line: 1, col: 7 })",
                                  R"((Ident("b"), Span { line: 2, col: 3 }))", "(Eof, Span { line: 2, col: 4 })"}));

    // Nested: a string inside the code, with its own interpolation, inside a sigil's.
    tokens = lex_ok("x\n ~s(#{ \"é#{y}\" })");
    ASSERT_EQ(tokens.size(), 4u);
    const std::vector<Token>& outer = interp_tokens(tokens[2], 0);
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[0].span, (Span{2, 8}));
    EXPECT_EQ(outer[1].span, (Span{2, 16}));
    EXPECT_EQ(
        debug_all(interp_tokens(outer[0], 1)),
        (std::vector<std::string>{R"((Ident("y"), Span { line: 2, col: 12 }))", "(Eof, Span { line: 2, col: 13 })"}));
}

TEST(Lexer, IntegerRangeErrorSaysTheLimitAndTheWayAround) {
    EXPECT_EQ(integer_range_error("18446744073709551616"),
              "integer literal `18446744073709551616` is out of range: integer literals are 64-bit, from "
              "-9223372036854775808 to 9223372036854775807; Python's integers have no limit, so write a larger one "
              "as raw Python, `$python(18446744073709551616)`");
}

TEST(Lexer, Errors) {
    struct Case {
        std::string source;
        std::string expected;
    };
    // There are 100 nested "~s(#{" openings of five characters each. The error points at the '#'
    // of the 65th, column 5 × 64 + 4 = 324.
    std::string too_deep;
    for (int i = 0; i < 100; ++i) too_deep += "~s(#{";
    too_deep += "x";
    for (int i = 0; i < 100; ++i) too_deep += "})";
    // Range errors are placed just past the literal (column 20 after 19 digits, 27 after 26
    // characters) and quote its digits without underscores. Float errors quote the literal with a
    // lowercase e, and characters that would not print as themselves are shown escaped.
    for (const Case& c : std::vector<Case>{
             {"x ? y", "t.pel:1:3: error: unexpected character '?'"},
             {"'a'", "t.pel:1:1: error: unexpected character '''"},
             {"x \\\ry", "t.pel:1:3: error: unexpected character '\\'"},
             // A character that would not show as itself is quoted as an escape.
             {"a\n\fb", "t.pel:2:1: error: unexpected character '\\u{c}'"},
             {"a \u0301", "t.pel:1:3: error: unexpected character '\\u{301}'"},
             {"9223372036854775809", "t.pel:1:20: error: " + integer_range_error("9223372036854775809")},
             {"18_446_744_073_709_551_616", "t.pel:1:27: error: " + integer_range_error("18446744073709551616")},
             {"2e3+1", "t.pel:1:6: error: invalid float literal '2e3+1'"},
             {"1E+", "t.pel:1:4: error: invalid float literal '1e+'"},
             {": x", "t.pel:1:1: error: expected an atom after ':'"},
             {"a :", "t.pel:1:3: error: expected an atom after ':'"},
             {":1", "t.pel:1:1: error: expected an atom after ':'"},
             {":\"a#{b}\" x", "t.pel:1:9: error: interpolation is not allowed in atoms"},
             {"$", "t.pel:1:1: error: expected a module name after '$' (LDR-0003-R001)"},
             {" $9", "t.pel:1:2: error: expected a module name after '$' (LDR-0003-R001)"},
             {"$\"a\"", "t.pel:1:1: error: quoted module references were replaced: write $(a.b) (LDR-0003-R010)"},
             {"$()", "t.pel:1:4: error: $(...) takes a dotted module name (LDR-0003-R010)"},
             {"$( a )", "t.pel:1:3: error: $(...) takes a dotted module name (LDR-0003-R010)"},
             {"$(a", "t.pel:1:4: error: $(...) takes a dotted module name (LDR-0003-R010)"},
             {"\"abc", "t.pel:1:5: error: unterminated string literal"},
             {"\"\"\"\nabc\"\"", "t.pel:2:6: error: unterminated string literal"},
             {"\"\\q\"", "t.pel:1:4: error: unknown escape sequence '\\q'"},
             {"\"\\\n\"", "t.pel:2:1: error: unknown escape sequence '\\\\n'"},
             {"\"\\", "t.pel:1:3: error: unterminated escape sequence"},
             {"\"#{x", "t.pel:1:5: error: unterminated interpolation"},
             {"\"#{\"x}", "t.pel:1:7: error: unterminated string literal"},
             {"\"#{ 'a' }\"", "t.pel:1:5: error: unexpected character '''"},
             {"\"a\n  #{ ? }\"", "t.pel:2:6: error: unexpected character '?'"},
             {"\"#{\"#{\"x}\"}\"", "t.pel:1:9: error: unterminated string literal"},
             {"~ r/a/", "t.pel:1:2: error: expected a sigil name after '~'"},
             {"~", "t.pel:1:2: error: expected a sigil name after '~'"},
             {"~r", "t.pel:1:3: error: expected a sigil delimiter"},
             {"~r<a>", "t.pel:1:3: error: '<' is not a sigil delimiter (use ( [ { / | \")"},
             {"x = ~s\ny", "t.pel:1:7: error: '\\n' is not a sigil delimiter (use ( [ { / | \")"},
             {"~s\t", "t.pel:1:3: error: '\\t' is not a sigil delimiter (use ( [ { / | \")"},
             {"~r/a/i", "t.pel:1:6: error: sigil modifiers are not supported (LDR-0005-R003)"},
             {"~r/a", "t.pel:1:5: error: unterminated sigil"},
             {"~r(\\()", "t.pel:1:7: error: unterminated sigil"},
             {"~s\"\"\"\nab", "t.pel:2:3: error: unterminated sigil"},
             {"~s(#{x)", "t.pel:1:8: error: unterminated interpolation"},
             {"~s(#{ \"}\" })", "t.pel:1:8: error: unterminated string literal"},
             {"$python(a", "t.pel:1:10: error: unterminated sigil"},
             {"$python(a)b", "t.pel:1:11: error: sigil modifiers are not supported (LDR-0005-R003)"},
             {too_deep, "t.pel:1:324: error: interpolations are nested too deeply"},
         }) {
        Result<std::vector<Token>> tokens = tokenize(c.source, "t.pel");
        ASSERT_FALSE(tokens.ok()) << c.source;
        EXPECT_EQ(tokens.error().text(), c.expected) << c.source;
    }
}

// An alias segment starts with an upper-case letter, ASCII or not, continues with letters, digits
// and '_', and may end in one '?' or '!'. It cannot be empty, start with '_' or a digit, hold '-',
// ' ' or '.', or contain bytes that are not valid UTF-8.
TEST(Lexer, AliasSegments) {
    for (std::string_view yes : {"A", "MyLib", "HTTPServer", "Page2", "A_b", "\u00c9clair", "SSe", "Ok?", "Go!"}) {
        EXPECT_TRUE(is_alias_segment(yes)) << yes;
    }
    for (std::string_view no : {"", "my", "2fast", "My-lib", "A b", "My.lib", "O?k", "?", "_A", "B\xff"}) {
        EXPECT_FALSE(is_alias_segment(no)) << no;
    }
}

// Inside a string a malformed byte becomes U+FFFD; outside one, a lone lead byte is an unexpected
// character, quoted as U+FFFD.
TEST(Lexer, MalformedUtf8ReadsAsReplacementCharacter) {
    EXPECT_EQ(kinds("\"a\xff\""), (std::vector<std::string>{"Str([Text(\"a\xef\xbf\xbd\")])", "Eof"}));
    EXPECT_EQ(kinds("\xc3"),
              (std::vector<std::string>{"error: t.pel:1:1: error: unexpected character '\xef\xbf\xbd'"}));
}

// Unlike tokenize, next_token gives a Newline for each line end and for each ';' instead of
// folding the run into one, so this source yields three Newlines in a row and six calls reach Eof.
TEST(Lexer, NextTokenReadsOneTokenWithoutCollapsingNewlines) {
    Lexer lexer("a  \n\n; b", "t.pel");
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        Result<Token> token = lexer.next_token();
        ASSERT_TRUE(token.ok());
        seen.push_back(debug(*token));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        R"((Ident("a"), Span { line: 1, col: 1 }))", "(Newline, Span { line: 1, col: 4 })",
                        "(Newline, Span { line: 2, col: 1 })", "(Newline, Span { line: 3, col: 1 })",
                        R"((Ident("b"), Span { line: 3, col: 3 }))", "(Eof, Span { line: 3, col: 4 })"}));
}

// Token equality includes the spans inside interpolations: a[2] is the Str token, and the extra
// space in shifted moves its x by one column. Tokens of different kinds with the same text are
// unequal, as Ident and Kw "end" show.
TEST(Token, EqualityAndFixedTokens) {
    std::vector<Token> a = lex_ok("f(\"#{x}\", 1.5)");
    std::vector<Token> b = lex_ok("f(\"#{x}\", 1.5)");
    std::vector<Token> shifted = lex_ok("f(\"#{ x}\", 1.5)");
    EXPECT_EQ(a, b);
    EXPECT_NE(a[2], shifted[2]);  // the interpolated `x` moved
    EXPECT_TRUE(a[1].tok.is_op("("));
    EXPECT_FALSE(a[1].tok.is_kw("("));
    EXPECT_EQ(a[1].tok, Tok(tok::Op{"("}));
    EXPECT_EQ(a.back().tok, Tok(tok::Eof{}));
    EXPECT_NE(Tok(tok::Ident{"end"}), Tok(tok::Kw{"end"}));
    EXPECT_EQ(debug(a[0]), R"((Ident("f"), Span { line: 1, col: 1 }))");
}

}  // namespace
}  // namespace pel::lexer
