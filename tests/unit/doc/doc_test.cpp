// Documentation records: @doc values and metadata, translations, examples and
// the parameter section.
#include <gtest/gtest.h>

#include "doc/doc.h"

namespace pel::doc {
namespace {

using ast::Term;

// Builds a string literal made of one plain text piece, with no interpolation.
Term str(std::string text) { return Term(ast::Str{{ast::Text{std::move(text)}}}); }
Term pair(std::string key, Term value) { return Term(ast::Pair{std::move(key), std::move(value)}); }
Term list(std::vector<Term> items) { return Term(ast::List{std::move(items)}); }
// Every attribute call built here sits at Span{3, 1}, which the error tests check as the
// diagnostic's span.
ast::Call attr(std::string name, std::vector<Term> args) {
    return ast::Call{ast::Name{std::move(name)}, std::move(args), Span{3, 1}};
}

// The message of a failing merge, or "" when it succeeds.
std::string doc_error(const ast::Call& call, DocInfo& doc, std::string_view kind = "@doc") {
    // Merges into `doc` in place, so one DocInfo can take several calls in a row, as a definition
    // with several attributes would.
    Status status = merge_doc_value("m.pel", call, doc, kind);
    return status.ok() ? "" : status.error().message;
}

std::string trans_error(const ast::Call& call, DocInfo& doc, std::string_view kind = "@doc_trans") {
    Status status = merge_doc_trans("m.pel", call, doc, kind);
    return status.ok() ? "" : status.error().message;
}

TEST(DocValue, TextFalseAndMetadata) {
    DocInfo doc;
    EXPECT_EQ(doc_error(attr("@doc", {str("Adds.")}), doc), "");
    EXPECT_EQ(doc_error(attr("@doc", {pair("since", str("1.2"))}), doc), "");
    // A `false` value gives no text but sets `hidden`; it does not count as a second text.
    EXPECT_EQ(doc_error(attr("@doc", {Term(ast::Bool{false})}), doc), "");
    ASSERT_NE(doc.default_text(), nullptr);
    EXPECT_EQ(*doc.default_text(), "Adds.");
    EXPECT_TRUE(doc.hidden);
    ASSERT_NE(doc.meta_value("since"), nullptr);
    EXPECT_EQ(*doc.meta_value("since"), "1.2");
    EXPECT_EQ(doc.meta_value("missing"), nullptr);
    // A second text is refused even after metadata came between.
    EXPECT_EQ(doc_error(attr("@doc", {str("Again.")}), doc), "@doc text is given twice for the same definition");
}

TEST(DocValue, MetadataValuesBecomeText) {
    DocInfo doc;
    // A list of pairs and a bare pair may be mixed in one call, and their keys are kept in the
    // order given. Floats print in the shortest form, so 2.0 becomes "2" and 1e23 becomes all its
    // digits. Bools become "true" and atoms become their name.
    ast::Call call = attr("@doc", {list({pair("f", Term(ast::Float{1.5})), pair("w", Term(ast::Float{2.0})),
                                         pair("i", Term(ast::Int{2})), pair("b", Term(ast::Bool{true})),
                                         pair("a", Term(ast::Atom{"team"})), pair("e", Term(ast::Float{1e23}))}),
                                   pair("s", str("x"))});
    ASSERT_EQ(doc_error(call, doc), "");
    std::vector<std::pair<std::string, std::string>> got;
    for (const MetaPair& m : doc.meta) got.emplace_back(m.key, m.value);
    std::vector<std::pair<std::string, std::string>> want{
        {"f", "1.5"}, {"w", "2"}, {"i", "2"}, {"b", "true"}, {"a", "team"}, {"e", "100000000000000000000000"},
        {"s", "x"}};
    EXPECT_EQ(got, want);
}

TEST(DocValue, Errors) {
    const std::string accepts =
        "@doc accepts a Markdown string, false, or metadata pairs like `@doc since: \"1.2.0\"` (LDR-0007-R001)";
    // A string holding an `#{x}` interpolation piece after a text piece.
    Term interpolated(ast::Str{{ast::Text{"a"}, ast::Interp{Term(ast::Var{"x", std::nullopt})}}});
    struct Case {
        std::vector<Term> args;
        std::string message;
    };
    std::vector<Case> cases;
    // No argument, a `true` and a bare number are all refused with the same general message.
    cases.push_back({{}, accepts});
    cases.push_back({{Term(ast::Bool{true})}, accepts});
    cases.push_back({{Term(ast::Int{1})}, accepts});
    cases.push_back(
        {{interpolated}, "doc text cannot use #{} interpolation; write \\#{ for a literal #{ (LDR-0007-R001)"});
    cases.push_back({{list({Term(ast::Atom{"x"})})}, "@doc metadata requires key: value pairs"});
    cases.push_back({{pair("since", Term(ast::Nil{}))}, "@doc since: value must be a literal, found Nil"});
    // Keys must be unique within the metadata, so a repeated key fails even when the values
    // differ.
    cases.push_back({{pair("a", Term(ast::Int{1})), pair("a", Term(ast::Int{2}))}, "duplicate @doc metadata key a"});
    for (Case& c : cases) {
        DocInfo doc;
        EXPECT_EQ(doc_error(attr("@doc", std::move(c.args)), doc), c.message);
    }
    DocInfo doc;
    // The kind argument is written into the message in both places, and the error carries the
    // given file and the call's span.
    Status status = merge_doc_value("m.pel", attr("@moduledoc", {}), doc, "@moduledoc");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message,
              "@moduledoc accepts a Markdown string, false, or metadata pairs like `@moduledoc since: \"1.2.0\"` "
              "(LDR-0007-R001)");
    EXPECT_EQ(status.error().file, "m.pel");
    EXPECT_EQ(status.error().span, (Span{3, 1}));
}

TEST(DocValue, EnglishChannelRefusesCjkScripts) {
    const std::string refused =
        "@doc is the default documentation channel and stays in English — the retrieval index ranks its words "
        "(LDR-0007-R011); localized prose belongs in the @doc_trans channel, e.g. @doc_trans zh_CN: \"...\"";
    // Latin letters with accents and emoji pass. Kana, Han, Hangul, fullwidth forms and the
    // ideographic space are refused.
    const std::pair<std::string, bool> cases[] = {
        {"plain English", true},
        {"café naïve", true},
        {"emoji \xF0\x9F\x98\x80", true},
        {"ひらがな", false},
        {"汉字", false},
        {"한국어", false},
        {"fullwidth Ａ", false},
        {"\xE3\x80\x80 ideographic space", false},
    };
    for (const auto& [text, accepted] : cases) {
        DocInfo doc;
        EXPECT_EQ(doc_error(attr("@doc", {str(text)}), doc), accepted ? "" : refused) << text;
    }
    // The arguments are file, line, column, kind and text. The span comes from the line and
    // column, and the advice names the `_trans` form of the given kind.
    Status status = english_channel("m.pel", 7, 9, "@param", "参数");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().span, (Span{7, 9}));
    EXPECT_NE(status.error().message.find("@param_trans zh_CN"), std::string::npos);
}

TEST(DocTrans, LocalesAndErrors) {
    DocInfo doc;
    ASSERT_EQ(doc_error(attr("@doc", {str("Adds.")}), doc), "");
    // The locale key `zh_CN` is stored as `zh-CN`. The list then has two entries because the @doc
    // text already sits at index 0.
    EXPECT_EQ(trans_error(attr("@doc_trans", {pair("zh_CN", str("加"))}), doc), "");
    ASSERT_EQ(doc.translations.size(), 2u);
    EXPECT_EQ(doc.translations[1].locale, "zh-CN");
    // The duplicate check works on the stored form, so `zh-CN` clashes with the earlier `zh_CN`.
    EXPECT_EQ(trans_error(attr("@doc_trans", {pair("zh-CN", str("x"))}), doc), "duplicate @doc_trans locale zh-CN");

    struct Case {
        std::vector<Term> args;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({{}, "@doc_trans requires locale: \"text\" pairs"});
    cases.push_back({{list({})}, "@doc_trans requires locale: \"text\" pairs"});
    cases.push_back({{str("x")}, "@doc_trans requires locale: \"text\" pairs, e.g. @doc_trans zh_CN: \"...\""});
    // The key `default` is refused whatever its value, before the value is looked at.
    cases.push_back({{pair("default", Term(ast::Int{1}))}, "the default text belongs in @doc, not @doc_trans"});
    cases.push_back({{pair("fr_FR", Term(ast::Int{1}))}, "@doc_trans fr_FR: value must be a plain string"});
    // A `pel>` prompt on a later, indented line of the text is enough to refuse the translation.
    cases.push_back({{pair("fr", str("texte\n  pel> f(1)"))},
                     "translations are prose-only: move pel> examples into an @example block so they are written "
                     "and tested exactly once (LDR-0007-R007)"});
    for (Case& c : cases) {
        DocInfo fresh;
        EXPECT_EQ(trans_error(attr("@doc_trans", std::move(c.args)), fresh), c.message);
    }
    // Items before a failing one stay.
    DocInfo partial;
    // The second item is not a pair, so the call fails, but the `fr` entry merged before it stays
    // in `partial`.
    trans_error(attr("@doc_trans", {pair("fr", str("a")), Term(ast::Int{1})}), partial);
    ASSERT_EQ(partial.translations.size(), 1u);
    EXPECT_EQ(partial.translations[0].locale, "fr");
}

TEST(DocExamples, ExampleNeedsOnePlainString) {
    // The string is returned unchanged, with its trailing newline.
    Result<std::string> text = example_from_args("m.pel", attr("@example", {str("pel> f(1)\n2\n")}));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "pel> f(1)\n2\n");
    const std::string message = "@example requires one plain string (usually a heredoc with pel> lines)";
    Result<std::string> none = example_from_args("m.pel", attr("@example", {}));
    Result<std::string> atom = example_from_args("m.pel", attr("@example", {Term(ast::Atom{"x"})}));
    ASSERT_FALSE(none.ok());
    ASSERT_FALSE(atom.ok());
    EXPECT_EQ(none.error().message, message);
    EXPECT_EQ(atom.error().message, message);
}

TEST(DocParams, SectionPicksLocaleThenDefault) {
    DocInfo doc;
    // With no parameters there is no section at all, not even a heading.
    EXPECT_FALSE(params_section(doc, "default", "## Parameters").has_value());
    doc.params.push_back({"x", {{"default", "a number"}, {"zh-CN", "数字"}}});
    doc.params.push_back({"y", {{"default", "another"}}});
    doc.params.push_back({"z", {}});
    // Each parameter takes the text for the locale, or else its `default` text, or else nothing,
    // which leaves the line ending in `: `.
    EXPECT_EQ(params_section(doc, "zh-CN", "## 参数"), "## 参数\n\n  - x: 数字\n  - y: another\n  - z: ");
    EXPECT_EQ(params_section(doc, "fr", "## Parameters"), "## Parameters\n\n  - x: a number\n  - y: another\n  - z: ");
    // Chosen as the main text is: without regard to case, by a tag that a locale extends, or by the
    // tag cut at its last "-".
    for (std::string_view locale : {"zh", "ZH-cn", "zh-CN-x-private", "zh-Hans-CN"}) {
        EXPECT_EQ(params_section(doc, locale, "## 参数"), "## 参数\n\n  - x: 数字\n  - y: another\n  - z: ") << locale;
    }
    EXPECT_EQ(params_section(doc, "default", "## Parameters"),
              "## Parameters\n\n  - x: a number\n  - y: another\n  - z: ");
}

TEST(DocLocales, MatchesTheTagThenWhatExtendsItThenShorterTags) {
    const std::vector<Translation> translations = {
        {"default", "en"}, {"zh-Hant-TW", "tw"}, {"zh-CN", "cn"}, {"ZH", "zh"}, {"pt-BR", "br"}};
    struct Case {
        std::string_view locale;
        std::optional<std::string_view> text;
    };
    const Case cases[] = {
        {"zh", "zh"},         {"zh-cn", "cn"},      {"zh-Hant", "tw"},  {"zh-hant-hk", "tw"},
        {"zh-Hans-CN", "zh"}, {"pt", "br"},         {"pt-PT", "br"},    {"fr", std::nullopt},
        {"default", "en"},    {"de", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Returns a pointer into `translations`, or nullptr when nothing matches. A match is found
        // by case-insensitive exact tag first, then by a tag that extends the locale, then by
        // shorter tags. Tracing the cases: "zh" matches "ZH" exactly, ahead of "zh-CN".
        // "zh-hant-hk" is cut to "zh-hant", which "zh-Hant-TW" extends. "zh-Hans-CN" finds nothing
        // until it is cut to "zh". "pt-PT" is cut to "pt", which "pt-BR" extends.
        const std::string* text = match_locale(translations, c.locale);
        ASSERT_EQ(text != nullptr, c.text.has_value()) << c.locale;
        if (text) {
            EXPECT_EQ(*text, *c.text) << c.locale;
        }
    }
}

TEST(DocLines, SplitAndPromptDetection) {
    std::vector<std::string_view> want{"a", "b", "", "c\r"};
    // Lines split on "\n". A "\r" is dropped only before "\n", so the final "c\r" keeps its "\r".
    EXPECT_EQ(split_doc_lines("a\r\nb\n\nc\r"), want);
    // A prompt may follow spaces and tabs, but nothing else, and it needs the space after `>`.
    EXPECT_TRUE(is_prompt_line("pel> x"));
    EXPECT_TRUE(is_prompt_line("  \tpel> x"));
    EXPECT_FALSE(is_prompt_line("pel>x"));
    EXPECT_FALSE(is_prompt_line("text pel> x"));
}

}  // namespace
}  // namespace pel::doc
