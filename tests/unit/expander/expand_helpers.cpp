#include "expand_helpers.h"

#include <gtest/gtest.h>

#include "parser/parser.h"
#include "printer/printer.h"

namespace pel::expander::testing {

ast::Term parse(std::string_view source) {
    Result<ast::Term> tree = parser::parse_file(test_file, source);
    if (tree.ok()) return std::move(*tree);
    ADD_FAILURE() << "parse error: " << tree.error().text();
    return ast::Term::call("__block__", {}, 1, 1);
}

Expander expander_for(const ast::Term& tree) {
    Result<MacroTable> macros = collect_macros(test_file, tree);
    if (!macros.ok()) {
        ADD_FAILURE() << "macro collection failed: " << macros.error().text();
        return Expander(std::string(test_file), {});
    }
    return Expander(std::string(test_file), std::move(*macros));
}

std::string expand_with(std::string_view source, const MacroTable& macros, std::shared_ptr<const MacroOwners> owners) {
    ast::Term tree = parse(source);
    Result<MacroTable> own = collect_macros(test_file, tree);
    if (!own.ok()) return own.error().text();
    for (const auto& [key, def] : macros) own->emplace(key, def);
    Expander ex(std::string(test_file), std::move(*own));
    ex.macro_owners = owners;
    Result<ast::Term> expanded = ex.expand_module(tree);
    EXPECT_TRUE(ex.at_rest()) << "the expander's state was left changed by:\n" << source;
    if (!expanded.ok()) return expanded.error().text();
    return printer::print_module(*expanded);
}

std::string expand_source(std::string_view source) { return expand_with(source, {}); }

std::string eval_body(std::string_view body) {
    std::string source = "defmacro t() do\n";
    source += body;
    source += "\nend\nt()\n";
    ast::Term tree = parse(source);
    Expander ex = expander_for(tree);
    Result<ast::Term> expanded = ex.expand_module(tree);
    if (!expanded.ok()) return expanded.error().message;
    return printer::print_expr(ast::block_items(*expanded).back());
}

}  // namespace pel::expander::testing
