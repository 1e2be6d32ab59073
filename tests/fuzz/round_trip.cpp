/*
 * Checks that a parsed tree, printed back as source, parses to the same tree. `SourceCheck` walks
 * a tree and answers whether every node has a printed form that the parser reads back as that
 * node. It rejects forms the parser does not build or reads differently, such as negative
 * literals, marked variables and misplaced sections. `round_trip_failure` prints a module, parses
 * the text again and wraps the `do:`/`else:` keyword values of a copy of the input with
 * `wrap_keyword_sections`. It then compares the two trees with `Comparison`, which ignores call
 * positions and remembers a differing pair for the report.
 */
#include "round_trip.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "diag/big_stack.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "printer/printer.h"

namespace pel::fuzz {
namespace {

using ast::Call;
using ast::Term;

// The block forms that the parser reads as command calls in any context; the others only as statements.
bool is_block_word(std::string_view name) {
    return name == "if" || name == "unless" || name == "case" || name == "cond" || name == "with" || name == "for" ||
           name == "quote";
}

// The keys that open the sections of a block form; `rescue` and `after` are recognised only to be
// rejected in `block_form`.
bool is_section_key(std::string_view key) { return key == "do" || key == "else" || key == "rescue" || key == "after"; }

// Whether the lexer reads `text` as exactly one token of kind T holding `name`.
template <class T>
bool reads_as(std::string_view text, std::string_view name) {
    Result<std::vector<lexer::Token>> tokens = lexer::tokenize(text, "name");
    // Exactly two tokens are required and only the first is examined, so text that lexes into
    // more, such as "a b", fails.
    if (!tokens || tokens->size() != 2) return false;
    const T* token = (*tokens)[0].tok.as<T>();
    return token && token->name == name;
}

// The name must lex back as an identifier token holding exactly that name.
bool reads_as_ident(std::string_view name) { return reads_as<lexer::tok::Ident>(name, name); }

// Whether the paren-less arguments of a command call (`@name args`, `if args do`) begin with a token
// that can begin one: not with `(`, `-` or the `%` of a struct.
bool command_arguments_start(const Term& command, std::string_view name) {
    std::string text = printer::print_expr(command);
    // The printed call is the name, one separator, then the arguments, so skipping name.size() + 1
    // characters leaves the argument text. For example, "@foo -1" leaves "-1", which fails. The
    // min covers a call printed shorter than that.
    std::string_view args = std::string_view(text).substr(std::min(text.size(), name.size() + 1));
    if (args.starts_with('(') || args.starts_with('-')) return false;
    // A `%` is accepted only as the start of a map, `%{`.
    return !args.starts_with('%') || args.starts_with("%{");
}

// Balanced parentheses, no backslash and no carriage return before a line feed (which the reader
// takes as one line end, as in any source line): the text reads back between `(` and `)` as written.
bool fits_sigil_parens(std::string_view text) {
    if (text.find("\r\n") != std::string_view::npos) return false;
    int depth = 0;
    for (char c : text) {
        if (c == '\\') return false;
        if (c == '(') ++depth;
        // A `)` that closes more than was opened fails at once, so "a)(b" fails although its final
        // depth would be 0.
        if (c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

// A variable that, right before a `do`, would read as a command call taking it.
bool takes_following_do(const Term& term) {
    const ast::Var* var = term.as<ast::Var>();
    // Besides the block words, `try` and `await` also take a following `do`; a marked variable
    // never does.
    return var && !var->mark && (is_block_word(var->name) || var->name == "try" || var->name == "await");
}

// The two call names that hold a section's statements and its `->` clauses.
bool is_block_value(const Term& value) { return value.call_named("__block__") || value.call_named("__clauses__"); }

// Each method answers whether a subtree prints as text that parses back as the same subtree.
// `statement` tells whether the term stands as a statement of a block, where block forms other
// than the block words are also accepted. `before_do` tells whether the term ends right before a
// `do`.
struct SourceCheck {
    bool statements(const Term& block) {
        for (const Term& statement : ast::block_items(block)) {
            if (!term(statement, true)) return false;
        }
        return true;
    }

    bool all(std::span<const Term> terms) {
        return std::all_of(terms.begin(), terms.end(), [&](const Term& t) { return term(t, false); });
    }

    // A section's value: statements, `->` clauses, or the one statement of a `do:` keyword.
    bool section(const Term& value) {
        const Call* clauses = value.call_named("__clauses__");
        // Without `->` clauses, the value is either a block of statements or a single statement.
        if (!clauses) return value.call_named("__block__") ? statements(value) : term(value, true);
        // An empty clause list is rejected.
        if (clauses->args.empty()) return false;
        for (const Term& arg : clauses->args) {
            const Call* clause = arg.call_named("->");
            if (!clause || clause->args.size() != 2) return false;
            const ast::List* patterns = clause->args[0].as<ast::List>();
            const Call* body = clause->args[1].call_named("__block__");
            // Each clause must be a two-argument `->` with a list of patterns and a non-empty
            // block body. Patterns are checked as expressions, the body as statements.
            if (!patterns || !body || body->args.empty() || !all(patterns->items)) return false;
            if (!statements(clause->args[1])) return false;
        }
        return true;
    }

    bool block_form(const Term& form, const std::string& name, const Call& call, bool statement) {
        // `fn` is never accepted here. Outside statement position, only the block words are
        // accepted.
        if (name == "fn" || (!statement && !is_block_word(name))) return false;
        int dos = 0, elses = 0;
        std::vector<const Term*> header;
        for (const Term& arg : call.args) {
            if (const ast::List* list = arg.as<ast::List>()) {
                for (const Term& item : list->items) {
                    const ast::Pair* pair = item.as<ast::Pair>();
                    // A `do` or `else` key inside a keyword-list argument is rejected, as those
                    // keys stand for the sections of the form.
                    if (pair && (pair->key == "do" || pair->key == "else")) return false;
                }
            }
            const ast::Pair* pair = arg.as<ast::Pair>();
            if (pair && is_section_key(pair->key)) {
                // The sections print after the header, `do` before `else`.
                if (pair->key == "rescue" || pair->key == "after" || (pair->key == "do" && elses > 0)) return false;
                // For example, `if c do ... else ... end` counts one `do` and one `else`; a `do`
                // after an `else` has already failed above.
                ++(pair->key == "do" ? dos : elses);
                if (!section(*pair->value)) return false;
                continue;
            }
            // All header arguments must come before the first section.
            if (dos + elses > 0) return false;
            header.push_back(&arg);
        }
        // Exactly one `do` and at most one `else`; a second `else` fails here.
        if (dos != 1 || elses > 1) return false;
        // For names other than the block words, the header must start with a token that can begin
        // paren-less arguments.
        if (!header.empty() && !is_block_word(name) && !command_arguments_start(form, name)) return false;
        for (std::size_t i = 0; i < header.size(); ++i) {
            // Only the last header argument sits right before the `do`, so only it is checked with
            // `before_do`.
            if (!term(*header[i], false, i + 1 == header.size())) return false;
        }
        return true;
    }

    // `before_do`: the term ends right before a block form's `do`.
    bool named_call(const Term& t, const std::string& name, const Call& call, bool statement, bool before_do) {
        std::size_t n = call.args.size();
        if (name == "__block__" || name == "__clauses__") return false;
        // Sigils and `$python` take one string of plain text only: an interpolation fails, and
        // every text part must fit between parentheses.
        if (name.starts_with('~') || name == "$python") {
            const ast::Str* body = n == 1 ? call.args[0].as<ast::Str>() : nullptr;
            if (!body) return false;
            for (const ast::StrPart& part : body->parts) {
                const ast::Text* text = std::get_if<ast::Text>(&part);
                if (!text || !fits_sigil_parens(text->text)) return false;
            }
            return true;
        }
        if (name == "%struct%" || name == "%struct_update%" || name == "%map_update%") {
            // `%struct_update%` takes alias, base and pairs, `%struct%` takes alias and pairs, and
            // `%map_update%` takes base and pairs. For example, with `%struct_update%` pairs_at is
            // 2, so three arguments are required and argument 1 is the base.
            std::size_t pairs_at = name == "%struct_update%" ? 2 : 1;
            if (n != pairs_at + 1) return false;
            // Only the two struct forms need an alias first.
            if (name != "%map_update%" && !call.args[0].is<ast::Alias>()) return false;
            // Only the update forms have a base expression, at pairs_at - 1.
            if (name != "%struct%" && !term(call.args[pairs_at - 1], false)) return false;
            const ast::List* pairs = call.args[pairs_at].as<ast::List>();
            if (!pairs) return false;
            return std::all_of(pairs->items.begin(), pairs->items.end(),
                               [&](const Term& item) { return item.is<ast::Pair>() && term(item, false); });
        }
        // The parser builds no `|>` call: a pipe is the call it pipes into.
        if (n == 2 && printer::is_operator(name) && name != "|>") {
            // The right operand keeps statement position only for `=`, and takes `before_do`
            // because it ends the whole term.
            return term(call.args[0], false) && term(call.args[1], statement && name == "=", before_do);
        }
        if (n == 1 && (name == "&" || name == "-" || name == "^" || name == "not" || name == "await")) {
            // The operand of a prefix operator ends where the whole term ends, so it inherits
            // `before_do`.
            return term(call.args[0], false, before_do);
        }
        if (name.starts_with('@')) {
            // The part after `@` must lex as an identifier by itself.
            if (!reads_as_ident(std::string_view(name).substr(1))) return false;
            if (n == 0) return true;
            if (!command_arguments_start(t, name)) return false;
            // Its one argument, a variable that would take the `do`, gets parentheses: then a call.
            if (n == 1 && before_do && takes_following_do(call.args[0])) return false;
            // Every argument but the last is checked plainly; only the last can stand right before
            // a `do`.
            return all(std::span(call.args).first(n - 1)) && term(call.args.back(), false, before_do);
        }
        // A block name counts as a block form only when a `do` keyword argument is present;
        // otherwise it falls to the plain call rule below.
        if (printer::is_block_name(name) && Term::keyword_arg(call.args, "do")) return block_form(t, name, call, statement);
        // Any other named call needs a name that lexes as an identifier, and its arguments are
        // checked as expressions.
        return reads_as_ident(name) && all(call.args);
    }

    bool call(const Term& t, const Call& call, bool statement, bool before_do) {
        if (const std::string* name = call.name()) return named_call(t, *name, call, statement, before_do);
        // A call of a computed function checks the function term and then the arguments.
        if (const ast::Apply* apply = std::get_if<ast::Apply>(&call.callee))
            return term(*apply->fn, false) && all(call.args);
        // The only remaining kind of callee is a dot access.
        const ast::Dot& dot = std::get<ast::Dot>(call.callee);
        bool upper = reads_as<lexer::tok::UpIdent>(dot.name, dot.name);
        if (!upper && !reads_as_ident(dot.name)) return false;
        // The name after the dot must lex as UpIdent or as an identifier, and an UpIdent name on
        // an Alias base is rejected.
        if (upper && dot.base->is<ast::Alias>()) return false;
        // A dot that is not a call may carry no arguments.
        if (!dot.is_call && !call.args.empty()) return false;
        return term(*dot.base, false) && all(call.args);
    }

    bool term(const Term& t, bool statement, bool before_do = false) {
        // Only non-negative integers, and finite floats without a sign bit, are accepted, so -0.0,
        // NaN and infinities fail.
        if (const ast::Int* n = t.as<ast::Int>()) return n->value >= 0;
        if (const ast::Float* f = t.as<ast::Float>()) return std::isfinite(f->value) && !std::signbit(f->value);
        if (const ast::Var* var = t.as<ast::Var>()) {
            if (var->mark) return false;
            if (!var->name.starts_with('&')) return reads_as_ident(var->name);
            Result<std::vector<lexer::Token>> tokens = lexer::tokenize(var->name, "name");
            const lexer::tok::Int* number =
                tokens && tokens->size() == 3 ? (*tokens)[1].tok.as<lexer::tok::Int>() : nullptr;
            // A name starting with `&` must be `&` followed by an integer written exactly as
            // to_string writes it. For example, "&1" lexes as three tokens with 1 in the middle
            // and passes, while "&01" lexes the same but fails the string comparison.
            return number && var->name == "&" + std::to_string(number->value);
        }
        if (const ast::Str* str = t.as<ast::Str>()) {
            for (const ast::StrPart& part : str->parts) {
                const ast::Text* text = std::get_if<ast::Text>(&part);
                // An empty text beside other parts prints as nothing and reads back as no part.
                if (text && text->text.empty() && str->parts.size() > 1) return false;
                if (!text && !term(*std::get<ast::Interp>(part).expr, false)) return false;
            }
            return true;
        }
        // A Python reference needs a non-empty path.
        if (const ast::PyRef* ref = t.as<ast::PyRef>()) return !ref->path.empty();
        if (const ast::List* list = t.as<ast::List>()) return all(list->items);
        if (const ast::Tuple* tuple = t.as<ast::Tuple>()) return all(tuple->items);
        if (const ast::Map* map = t.as<ast::Map>()) {
            return std::all_of(map->entries.begin(), map->entries.end(), [&](const ast::MapEntry& entry) {
                return term(entry.key, false) && term(entry.value, false);
            });
        }
        if (const ast::Pair* pair = t.as<ast::Pair>()) {
            // A block or clause value is accepted only as a section of a block form, which
            // `block_form` checks.
            if (is_block_value(*pair->value)) return false;
            // The key followed by `:` must lex as one KwKey token holding that key.
            return reads_as<lexer::tok::KwKey>(pair->key + ":", pair->key) && term(*pair->value, false, before_do);
        }
        if (const Call* c = t.as<Call>()) return call(t, *c, statement, before_do);
        return true;  // Bool, Nil, Atom, Alias
    }
};

// A `do:` or `else:` value of a block form becomes the block of its one statement, as a do-block
// reads back.
void wrap_keyword_sections(Term& term) {
    if (Call* call = term.as<Call>();
        call && call->name() && printer::is_block_name(*call->name()) && Term::keyword_arg(call->args, "do")) {
        for (Term& arg : call->args) {
            ast::Pair* pair = arg.as<ast::Pair>();
            if (!pair || (pair->key != "do" && pair->key != "else") || is_block_value(*pair->value)) continue;
            std::vector<Term> statement;
            statement.push_back(std::move(*pair->value));
            *pair->value = Term::call("__block__", std::move(statement), 0, 0);
        }
    }
    // Runs after the rewrite, so nested forms are wrapped as well, including those inside the new
    // blocks.
    ast::each_child(term, wrap_keyword_sections);
}

// Equality of trees with the positions of calls left out, remembering the innermost pair of terms
// found to differ.
struct Comparison {
    // Because `same` records only while unset, and the children of a node are compared before its
    // own `same` records, this ends as the innermost differing pair on the first failing path.
    const Term* left = nullptr;
    const Term* right = nullptr;

    bool same(const Term& a, const Term& b) {
        if (same_node(a, b)) return true;
        if (!left) {
            left = &a;
            right = &b;
        }
        return false;
    }

    bool same_items(const std::vector<Term>& a, const std::vector<Term>& b) {
        // A length mismatch records no pair here, so the enclosing `same` records the parent
        // terms.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i])) return false;
        }
        return true;
    }

    bool same_callee(const ast::Callee& a, const ast::Callee& b) {
        // Callees of different kinds never match.
        if (a.index() != b.index()) return false;
        if (const ast::Name* name = std::get_if<ast::Name>(&a)) return name->name == std::get<ast::Name>(b).name;
        if (const ast::Dot* dot = std::get_if<ast::Dot>(&a)) {
            const ast::Dot& other = std::get<ast::Dot>(b);
            return dot->name == other.name && dot->is_call == other.is_call && same(*dot->base, *other.base);
        }
        return same(*std::get<ast::Apply>(a).fn, *std::get<ast::Apply>(b).fn);
    }

    bool same_node(const Term& a, const Term& b) {
        // Terms of different kinds differ at once, without looking at their children.
        if (a.node.index() != b.node.index()) return false;
        if (const Call* x = a.as<Call>()) {
            const Call& y = *b.as<Call>();
            return same_callee(x->callee, y.callee) && same_items(x->args, y.args);
        }
        if (const ast::Pair* x = a.as<ast::Pair>()) {
            const ast::Pair& y = *b.as<ast::Pair>();
            return x->key == y.key && same(*x->value, *y.value);
        }
        if (const ast::List* x = a.as<ast::List>()) return same_items(x->items, b.as<ast::List>()->items);
        if (const ast::Tuple* x = a.as<ast::Tuple>()) return same_items(x->items, b.as<ast::Tuple>()->items);
        if (const ast::Map* x = a.as<ast::Map>()) {
            const ast::Map& y = *b.as<ast::Map>();
            if (x->entries.size() != y.entries.size()) return false;
            for (std::size_t i = 0; i < x->entries.size(); ++i) {
                if (!same(x->entries[i].key, y.entries[i].key) || !same(x->entries[i].value, y.entries[i].value)) {
                    return false;
                }
            }
            return true;
        }
        if (const ast::Str* x = a.as<ast::Str>()) {
            const ast::Str& y = *b.as<ast::Str>();
            if (x->parts.size() != y.parts.size()) return false;
            for (std::size_t i = 0; i < x->parts.size(); ++i) {
                const ast::StrPart& p = x->parts[i];
                const ast::StrPart& q = y.parts[i];
                if (p.index() != q.index()) return false;
                if (const ast::Text* text = std::get_if<ast::Text>(&p)) {
                    if (text->text != std::get<ast::Text>(q).text) return false;
                } else if (!same(*std::get<ast::Interp>(p).expr, *std::get<ast::Interp>(q).expr)) {
                    return false;
                }
            }
            return true;
        }
        return a == b;  // leaves, which hold no position
    }
};

}  // namespace

// A whole file is checked as the statements of its top-level block.
bool printed_as_source(const ast::Term& file) { return SourceCheck{}.statements(file); }

std::optional<std::string> round_trip_failure(const ast::Term& file) {
    std::string text = printer::print_module(file);
    // The file name only labels parse errors.
    Result<Term> again = parser::parse_file("printed.pel", text);
    // A chain that the parser folds without nesting (pipes, operators) may print as calls nested
    // deeper than it reads.
    if (!again && again.error().message == nested_too_deeply) return std::nullopt;
    // The printed text is appended to the report so that the failing output can be read.
    if (!again) return "the printed text does not parse: " + again.error().text() + "\n" + text;
    // Copied, so wrapping the keyword sections leaves the caller's tree unchanged.
    Term expected = file;
    // Without this step, every `do:` or `else:` keyword value in the input would show up as a
    // difference.
    wrap_keyword_sections(expected);
    Comparison comparison;
    // Whenever `same` returns false it has recorded a pair, so `left` and `right` are set for the
    // report below.
    if (comparison.same(expected, *again)) return std::nullopt;
    return "the printed text parses to another tree:\n" + text + "\nwhere\n  " + ast::debug(*comparison.left) +
           "\nreads back as\n  " + ast::debug(*comparison.right);
}

}  // namespace pel::fuzz
