// Sigils and $python splices: splitting bodies into text and splices, the
// Python text of each sigil, their errors, and programs that use them.
#include <gtest/gtest.h>

#include "codegen/emit/expressions.h"
#include "codegen/emit/sigils.h"
#include "codegen/state.h"
#include "program.h"
#include "python_check.h"
#include "tree.h"

namespace pel::codegen {
namespace {

using testing::compile_source;
using testing::Compiled;
using Kind = SplicePart::Kind;

// Builders for expected parts, so each case reads as the sequence of text and splice pieces that
// split_splices must return.
SplicePart text(std::string value) { return {Kind::Text, std::move(value)}; }
SplicePart splice(std::string value) { return {Kind::Splice, std::move(value)}; }

TEST(Sigils, SplitSplices) {
    struct Case {
        std::string body;
        std::vector<SplicePart> parts;
    };
    // Worked cases: `a <%= x %> b` gives text `a `, splice `x`, text ` b`, with the splice trimmed
    // of the whitespace around it, an ideographic space and a newline included. `<%%=` writes a
    // literal `<%=`. A `<%` without `=` stays text, and so does a `<%=` that is never closed. An
    // empty body still gives one empty text part, and adjacent splices leave no empty text between
    // them. The first `%>` ends a splice, so in `<%= a <%= b %> c` the inner `<%=` is splice code.
    const Case cases[] = {
        {"a <%= x %> b", {text("a "), splice("x"), text(" b")}},
        {"<%= x %>", {splice("x")}},
        {"<%%= x %>", {text("<%= x %>")}},
        {"<% x %>", {text("<% x %>")}},
        {"<%= x", {text("<%= x")}},
        {"", {text("")}},
        {"<%=%>", {splice("")}},
        {"<%=\u3000f(a, b)\n%>", {splice("f(a, b)")}},
        {"a<%=x%><%=y%>", {text("a"), splice("x"), splice("y")}},
        {"50%> <% <%", {text("50%> <% <%")}},
        {"<%= a <%= b %> c", {splice("a <%= b"), text(" c")}},
        {"<%= a %> <%= b", {splice("a"), text(" <%= b")}},
        {"x <%%=<%= y %>", {text("x <%="), splice("y")}},
    };
    // The body is printed on failure to show which case broke.
    for (const Case& c : cases) EXPECT_EQ(split_splices(c.body), c.parts) << c.body;
}

// The function text of `def f(x, y)` returning the expression, the module's import lines, and the
// whole module.
struct Emitted {
    // Text after the 13-character header `def f(x, y):\n`, running to the end of the module, so
    // the cases compare f's indented body and expect nothing after it.
    std::string function;
    // Module text before the first blank line; the tests read it as the import lines and expect it
    // empty when none are needed.
    std::string imports;
    std::string python;
};

// Wraps the expression as f's one-line body in a module, compiles it and slices the result; any
// compile error fails the current test through the expectation.
Emitted emit_body(std::string_view expr) {
    Compiled compiled = compile_source(testing::module_source("def f(x, y) do\n  " + std::string(expr) + "\nend"));
    EXPECT_EQ(compiled.error, "") << expr;
    std::size_t def = compiled.python.find("def f(x, y):\n");
    // Without the header, the slices below would start at npos + 13, which wraps to a small
    // offset, so an empty Emitted is returned and the comparisons fail instead.
    if (def == std::string::npos) return {};
    return {compiled.python.substr(def + 13), compiled.python.substr(0, compiled.python.find("\n\n")),
            compiled.python};
}

TEST(Sigils, PythonText) {
    struct Case {
        std::string expr;
        std::string body;
    };
    // `~w` splits on whitespace at compile time, but with `#{}` it builds an f-string and splits
    // at run time. Braces are doubled only when the result is an f-string, as `~s(a{b})` shows,
    // and `~r` drops the backslash before its delimiter. `~p` keeps `#{}` as text. A splice
    // holding only a string literal goes through `.format`, and a splice that needs statements is
    // hoisted into `_pel_tmp0` first. `$python` wraps the whole text and each splice in
    // parentheses.
    const Case cases[] = {
        {"~w(a  b\tc)", "    return [\"a\", \"b\", \"c\"]\n"},
        {"~w(\u00a0)", "    return []\n"},
        {"~w[{x} \"q\"]", "    return [\"{x}\", \"\\\"q\\\"\"]\n"},
        {"~w(#{x} b)", "    return f\"{x} b\".split()\n"},
        {"~s(a{b} #{x})", "    return f\"a{{b}} {x}\"\n"},
        {"~s(a{b})", "    return \"a{b}\"\n"},
        {"~r/\\d+\\/x/", "    return re.compile(\"\\\\d+/x\")\n"},
        {"~p(raw #{x} {y})", "    return \"raw #{x} {y}\"\n"},
        {"~sql(SELECT <%= x %> FROM {t})", "    return f\"SELECT {x} FROM {{t}}\"\n"},
        {"~sql(a \"q\" <%= x + 1 %>)", "    return f\"a \\\"q\\\" {x + 1}\"\n"},
        {"~sql(<%= \"t\" %>)", "    return \"{}\".format(\"t\")\n"},
        {"~sql(<%= if x do 1 else 2 end %>!)",
         "    if _pel_truthy(x):\n        _pel_tmp0 = 1\n    else:\n        _pel_tmp0 = 2\n    return "
         "f\"{_pel_tmp0}!\"\n"},
        {"~sql(<%%= x %>)", "    return \"<%= x %>\"\n"},
        {"~html\"\"\"\n  <b><%= y %></b>\n  \"\"\"", "    return f\"<b>{y}</b>\\n\"\n"},
        {"$python(math.pi)", "    return (math.pi)\n"},
        {"$python(<%= x %> * 2)", "    return ((x) * 2)\n"},
        {"$python(\n  {<%= x + 1 %>: <%= \"k\" %>}\n)", "    return ({(x + 1): (\"k\")})\n"},
        {"$python(\"<%%=\" if <%= y %> else '%>')", "    return (\"<%=\" if (y) else '%>')\n"},
    };
    std::string modules;  // one Python check for all of them
    for (const Case& c : cases) {
        Emitted emitted = emit_body(c.expr);
        EXPECT_EQ(emitted.function, c.body) << c.expr;
        modules += emitted.python;
    }
    // The checker returns an empty string when the joined modules parse; otherwise the whole text
    // is printed.
    EXPECT_EQ(testing::python_compile_error(modules), "") << modules;

    // `~r` compiles through `re`, so the module gains `import re`; a plain `~s` adds no import,
    // and the text before the first blank line is empty.
    EXPECT_EQ(emit_body("~r/a/").imports, "import re");
    EXPECT_EQ(emit_body("~s(a)").imports, "");
}

// Quoted code writes the hygienic variables of its splices as marked names; they become the Python names
// of those variables. Only the text that the expander writes is read so.
TEST(Sigils, MarkedNamesInSplices) {
    struct Case {
        std::string expr;
        std::string body;
    };
    // Marked names are kept, with a Python keyword stem gaining `__kw` (`class__pel3`) and a
    // trailing `?` becoming `_p`. `class__pel03`, with a leading zero, and `__pel3`, with no stem,
    // are left as written.
    const Case cases[] = {
        {"$python(<%= y__pel3 %> + <%= class__pel3 %>)", "    return ((y__pel3) + (class__kw__pel3))\n"},
        {"~sql(<%= ok__pel12? %> <%= f(x__pel1, y) %>)", "    return f\"{ok_p__pel12} {f(x__pel1, y)}\"\n"},
        {"$python(<%= class__pel03 %> + <%= __pel3 %>)", "    return ((class__pel03) + (__pel3))\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(emit_body(c.expr).function, c.body) << c.expr;
}

TEST(Sigils, Errors) {
    const testing::ErrorCase cases[] = {
        {"def f(x), do: ~x(a)",
         "unknown sigil ~x — functional sigils are ~w ~s ~r ~p; language-tagged text sigils use names of 3+ characters "
         "(LDR-0005-R010)",
         {2, 15}},
        {"def f(x), do: ~ab(a)",
         "unknown sigil ~ab — functional sigils are ~w ~s ~r ~p; language-tagged text sigils use names of 3+ characters "
         "(LDR-0005-R010)",
         {2, 15}},
        {"def f(x), do: ~éé(a)",
         "unknown sigil ~éé — functional sigils are ~w ~s ~r ~p; language-tagged text sigils use names of 3+ characters "
         "(LDR-0005-R010)",
         {2, 15}},
        {"def f(x), do: $python(  \n )", "$python requires a Python expression", {2, 15}},
        {"def f(x), do: $python(<%= if x do 1 else 2 end %>)",
         "splices must be single simple expressions (LDR-0009-R002)", {2, 15}},
        // An error inside a `$python` splice stands where the splice's code stands in the file.
        {"def f(x), do: $python(<%=%>)", "in $python splice: unexpected token Eof", {2, 26}},
        {"def f(x), do: $python(<%= 1 + %>)", "in $python splice: unexpected token Eof", {2, 30}},
        {"def f(x), do: $python(<%= @nope %>)", "undefined module attribute @nope (LDR-0004-R011)", {2, 27}},
        {"def f(x), do: $python(<%= x %> +\n  <%= ^x %>)", "pin (^) is only valid inside patterns", {3, 7}},
        // A text sigil's tree does not keep its delimiters: its splices stand at the sigil.
        {"def f(x), do: ~sql[<%= ) %>]", "in ~sql splice: unexpected token Op(\")\")", {2, 15}},
        {"def f(x) do\n  x\n  ~sql(a\n<%= ^x %>)\nend", "pin (^) is only valid inside patterns", {4, 3}},
    };
    testing::expect_errors(cases);
}

// Shapes that only macros can build: sigil calls whose argument is not a plain string.
TEST(Sigils, ErrorsForBodiesThatAreNotStrings) {
    using namespace tree;
    struct Case {
        Term term;
        std::string message;
    };
    // A string with an `#{x}` part: a string, yet refused by the sigils that take only raw text.
    Term interpolated = str({txt("a"), interp(v("x"))});
    // `~w`, `~s` and `~r` refuse any argument that is not a string. The raw rule is reported for a
    // number given to `~p` and for an interpolated string given to `~sql` or `$python`.
    const Case cases[] = {
        {at(c("~w", {n(1)}), 3, 4), "~w requires a sigil body"},
        {at(c("~s", {v("x")}), 3, 4), "~s requires a sigil body"},
        {at(c("~r", {list({})}), 3, 4), "~r requires a sigil body"},
        {at(c("~sql", {interpolated}), 3, 4), "embedded sigil bodies are raw"},
        {at(c("~p", {n(1)}), 3, 4), "embedded sigil bodies are raw"},
        {at(c("$python", {interpolated}), 3, 4), "$python bodies are raw and cannot interpolate"},
    };
    for (const Case& c : cases) {
        // A new generator per case, so nothing one term leaves behind reaches the next.
        Codegen cg("m.pel", {"M"});
        Lines pre;
        Result<std::string> out = emit_expr(cg, c.term, pre);
        ASSERT_FALSE(out.ok()) << ast::debug(c.term);
        EXPECT_EQ(out.error().message, c.message) << ast::debug(c.term);
        // The error stands at the span set by `at`, the sigil call itself.
        EXPECT_EQ(out.error().span, (Span{3, 4})) << ast::debug(c.term);
    }
}

TEST(Sigils, ProgramsThatUseThem) {
    std::string source = R"(defmodule Prog do
  pyimport math

  def main() do
    name = "Ada"
    IO.inspect(~w(apple  banana
      cherry))
    IO.inspect(~w(#{name} Lovelace))
    IO.inspect(~s(Hi #{name} {ok}))
    digits = ~r/\d+/
    IO.inspect(digits.findall("a1b22c333"))
    IO.puts(~sql(SELECT * FROM <%= "users" %> WHERE name = '<%= name %>' AND {x}))
    IO.puts(~p(#{name} <%= name %>))
    IO.puts(~sql(<%%= literal %>))
    IO.puts($python(round(<%= 1 + 1 %> * math.pi, 3)))
    IO.puts($python("-".join(<%= ~w(a b c) %>)))
    IO.inspect(~r/\\/.findall("a\\b\\"))
    IO.inspect(~r/a\\\\/.findall("a\\\\ a\\"))
    IO.inspect(~r|a\|b|.findall("a|b a b"))
    IO.inspect(~r((a\))).findall("a) a"))
    IO.inspect(~r[[a\]]+].findall("a]a b"))
    IO.inspect(~r{a\}}.findall("a} a"))
    IO.inspect(~r/1\/2/.findall("1/2"))
    IO.inspect(~s/a\\/)
  end
end
)";
    // The raw string is Pel source as written: `~r/\\/` there is a regex for one backslash, and
    // Python's repr doubles each backslash it prints, which the C++ literal doubles again. `~s(Hi
    // #{name} {ok})` keeps its braces, and `~p` leaves `#{name}` as text while still filling `<%=
    // name %>`.
    EXPECT_EQ(testing::run_program(source, ""),
              "['apple', 'banana', 'cherry']\n"
              "['Ada', 'Lovelace']\n"
              "'Hi Ada {ok}'\n"
              "['1', '22', '333']\n"
              "SELECT * FROM users WHERE name = 'Ada' AND {x}\n"
              "#{name} Ada\n"
              "<%= literal %>\n"
              "6.283\n"
              "a-b-c\n"
              "['\\\\', '\\\\']\n"
              "['a\\\\\\\\']\n"
              "['a|b']\n"
              "['a)']\n"
              "['a]a']\n"
              "['a}']\n"
              "['1/2']\n"
              "'a\\\\'\n");
}

}  // namespace
}  // namespace pel::codegen
