// `pelc doc`: the documentation of a built-in, or of a module or function of
// the project or of an installed package, in the reader's locale.
#include <cstdlib>

#include "builtin_docs.h"
#include "commands.h"
#include "driver.h"
#include "project/doc_lookup.h"
#include "unicode/unicode.h"

namespace pel::driver {
namespace {

using doc::DocInfo;

struct DocArgs {
    std::optional<std::string> target;
    std::optional<std::string> locale;
};

// A later target or `--locale` replaces an earlier one.
Result<DocArgs> parse_doc_args(const std::vector<std::string>& args) {
    DocArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--locale") {
            parsed.target = args[i];
            continue;
        }
        if (i + 1 == args.size()) return usage_error("--locale requires a BCP 47 tag");
        parsed.locale = args[++i];
    }
    return parsed;
}

// The locale when none is given on the command line: the project's local
// preference, else `PEL_DOC_LOCALE`; "" and "all" mean every reader's
// default text.
std::optional<std::string> configured_locale() {
    std::optional<std::string> value;
    // A broken configuration does not stop the choice of a locale.
    Result<project::Config> config = config_for_cwd();
    if (config.ok()) value = project::local_pref(config->root, "docLocale");
    if (!value) {
        const char* env = std::getenv("PEL_DOC_LOCALE");
        if (env && unicode::is_valid_utf8(env)) value = env;
    }
    if (!value || value->empty() || *value == "all") return std::nullopt;
    return value;
}

struct DocTarget {
    std::string module;  // empty when the target is one lower-case name
    std::optional<std::string> function;
};

// `Foo.Bar.baz` names the function baz of Foo.Bar; a last piece that does not
// start with a lower-case letter belongs to the module name.
DocTarget split_target(std::string_view target) {
    std::size_t dot = target.rfind('.');
    std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
    std::string_view last = target.substr(start);
    std::size_t pos = 0;
    std::optional<char32_t> first = unicode::decode(last, pos);
    if (!first || !unicode::is_lowercase(*first)) return {std::string(target), std::nullopt};
    return {std::string(target.substr(0, start == 0 ? 0 : dot)), std::string(last)};
}

bool chinese_locale(const std::optional<std::string>& locale) { return locale && locale->starts_with("zh"); }

std::string_view recursion_line(std::string_view note, bool chinese) {
    if (note == "loop") {
        return chinese ? "递归:编译为 while 循环(尾调用已优化,常数栈)"
                       : "recursion: compiles to a while loop (tail call optimized, constant stack)";
    }
    return chinese ? "递归:编译为原生递归(非尾位置,使用调用栈)"
                   : "recursion: compiles to native recursion (not in tail position, uses the call stack)";
}

std::string_view trim_leading_newlines(std::string_view text) {
    std::size_t start = text.find_first_not_of('\n');
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

void append_line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

// The body of an entry after its signatures and recursion note; nothing when
// it has no text, no example and no metadata.
std::optional<std::string> doc_body(const DocInfo& doc, const std::optional<std::string>& locale) {
    const std::string* text = lookup_locale(doc, locale);
    if (!text && doc.examples.empty() && doc.meta.empty()) return std::nullopt;
    std::string out;
    if (const std::string* deprecated = doc.meta_value("deprecated")) {
        out += "[deprecated] ";
        append_line(out, *deprecated);
    }
    if (!doc.meta.empty()) {
        for (const doc::MetaPair& pair : doc.meta) {
            if (pair.key == "deprecated") continue;
            out += pair.key;
            out += ": ";
            append_line(out, pair.value);
        }
        out += '\n';
    }
    if (text) append_line(out, doc::trim_end(trim_leading_newlines(*text)));
    std::optional<std::string> params = doc::params_section(doc, locale ? std::string_view(*locale) : "default",
                                                            chinese_locale(locale) ? "## 参数" : "## Parameters");
    if (params) {
        out += '\n';
        append_line(out, *params);
    }
    for (const std::string& example : doc.examples) {
        out += '\n';
        append_line(out, doc::trim_end(example));
    }
    return out;
}

std::string render_doc(std::string_view label, const std::optional<DocInfo>& doc,
                       const std::optional<std::string>& locale) {
    std::string out;
    if (!doc) {
        out += label;
        out += " has no documentation\n";
        return out;
    }
    if (doc->hidden) {
        out += label;
        out += " is hidden (@doc false)\n";
        return out;
    }
    for (const std::string& signature : doc->signatures) append_line(out, signature);
    if (doc->recursion) append_line(out, recursion_line(*doc->recursion, chinese_locale(locale)));
    std::optional<std::string> body = doc_body(*doc, locale);
    if (body) {
        out += *body;
        return out;
    }
    out += label;
    out += " has no documentation\n";
    return out;
}

}  // namespace

const std::string* lookup_locale(const DocInfo& doc, const std::optional<std::string>& locale) {
    if (!locale) return doc.default_text();
    const std::string* text = doc::match_locale(doc.translations, *locale);
    return text ? text : doc.default_text();
}

void print_doc(std::string_view label, const std::optional<DocInfo>& doc, const std::optional<std::string>& locale) {
    print_out(render_doc(label, doc, locale));
}

Status cmd_doc(const std::vector<std::string>& args) {
    PEL_ASSIGN(DocArgs parsed, parse_doc_args(args));
    if (!parsed.target) return usage_error("doc requires a Module or Module.function target");
    const std::string& target = *parsed.target;
    std::optional<std::string> locale = parsed.locale ? parsed.locale : configured_locale();
    // Built-ins come first: `IO.puts` and `length` are never looked up in the project.
    if (std::optional<DocInfo> builtin = builtin_doc(target)) {
        print_doc(target, builtin, locale);
        return ok();
    }
    DocTarget parts = split_target(target);
    if (parts.module.empty()) {
        return usage_error("doc target must include a module name (or name a built-in like `pel doc length`)");
    }
    PEL_ASSIGN(project::Config config, config_for_cwd());
    PEL_ASSIGN(std::optional<fs::path> source, project::module_source(config, parts.module));
    if (!source) {
        return Diagnostic("pel", 0, 0,
                          "module " + parts.module + " not found in project sources or installed packages");
    }
    PEL_ASSIGN(std::optional<DocInfo> doc, project::doc_from_source(*source, parts.function));
    // The module and function parts joined again give the target itself.
    print_doc(target, doc, locale);
    return ok();
}

}  // namespace pel::driver
