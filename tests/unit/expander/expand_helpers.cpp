/*
 * Turns source text into the printed expanded module for the expander's tests. Each path parses,
 * collects macros, builds an Expander, runs expand_module and prints the result. Parse and
 * collection errors are returned as text, except in `parse` and `expander_for`, which raise a
 * gtest failure and fall back to something empty. The build path registers every module in one
 * shared MacroRegistry, links it, and expands only the last module. Every path except eval_body
 * also checks that the expander ends at rest.
 */
#include "expand_helpers.h"

#include <gtest/gtest.h>

#include "parser/parser.h"
#include "printer/printer.h"

namespace pel::expander::testing {

ast::Term parse(std::string_view source) {
    Result<ast::Term> tree = parser::parse_file(test_file, source);
    if (tree.ok()) return std::move(*tree);
    ADD_FAILURE() << "parse error: " << tree.error().text();
    // An empty `__block__` at 1:1 lets the calling test keep running after the reported failure.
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

std::string expand_with(std::string_view source, const MacroTable& macros) {
    ast::Term tree = parse(source);
    Result<MacroTable> own = collect_macros(test_file, tree);
    if (!own.ok()) return own.error().text();
    // The extra macros are added to the file's own table. With map emplace, a key the file already
    // defines keeps the file's own definition.
    for (const auto& [key, def] : macros) own->emplace(key, def);
    Expander ex(std::string(test_file), std::move(*own));
    Result<ast::Term> expanded = ex.expand_module(tree);
    // The at-rest check runs before the error return, so a failing expansion must also leave the
    // expander's state unchanged.
    EXPECT_TRUE(ex.at_rest()) << "the expander's state was left changed by:\n" << source;
    if (!expanded.ok()) return expanded.error().text();
    return printer::print_module(*expanded);
}

std::string expand_source(std::string_view source) { return expand_with(source, {}); }

std::string expand_in_build(std::span<const BuildModule> modules) {
    auto registry = std::make_shared<MacroRegistry>();
    ast::Term last;
    std::string last_file;
    for (const BuildModule& module : modules) {
        std::string file = std::string(module.name) + ".pel";
        Result<ast::Term> tree = parser::parse_file(file, module.source);
        if (!tree.ok()) return tree.error().text();
        // Each module's macros are collected under its module name, from the file named NAME.pel.
        Result<MacroTable> macros = collect_macros(file, *tree, module.name);
        if (!macros.ok()) return macros.error().text();
        MacroKeys owned = owned_macros(*macros, *tree);
        registry->add(std::string(module.name), MacroModule{std::move(*macros), module.named, std::move(owned), {}});
        last = std::move(*tree);
        last_file = std::move(file);
    }
    // Linking runs only once every module of the build has been added.
    registry->link();
    Expander ex(last_file, registry, std::string(modules.back().name));
    Result<ast::Term> expanded = ex.expand_module(std::move(last));
    EXPECT_TRUE(ex.at_rest()) << "the expander's state was left changed by:\n" << modules.back().source;
    if (!expanded.ok()) return expanded.error().text();
    return printer::print_module(*expanded);
}

std::string eval_body(std::string_view body) {
    std::string source = "defmacro t() do\n";
    source += body;
    source += "\nend\nt()\n";
    ast::Term tree = parse(source);
    Expander ex = expander_for(tree);
    Result<ast::Term> expanded = ex.expand_module(tree);
    // Only the message is given, without the file, position or notes.
    if (!expanded.ok()) return expanded.error().message;
    // The call `t()` is the file's last item, so the last block item is its expansion.
    return printer::print_expr(ast::block_items(*expanded).back());
}

}  // namespace pel::expander::testing
