/*
 * Renders parse results as the compact text that the parser tests compare against. Shaper walks a
 * tree by std::visit and appends everything to one output string. The exported helpers parse a
 * source under the fixed label "t.pel" and pass the result through result_shape. A failure becomes
 * "line:col: message"; for a whole file, the top call's arguments are printed as statements joined
 * by "; ".
 */
#include "shape.h"

#include <gtest/gtest.h>

#include <variant>

namespace pel::parser::testing {
namespace {

// Holds the text built so far; spans decides whether at() writes positions.
struct Shaper {
    std::string out;
    bool spans;

    // Renders the terms in order, with ", " only between them, so an empty vector adds nothing.
    void items(const std::vector<ast::Term>& terms) {
        for (std::size_t i = 0; i < terms.size(); ++i) {
            if (i > 0) out += ", ";
            term(terms[i]);
        }
    }

    // Writes "@line:col" right after a callee, as in +@1:3(a, b); does nothing when spans is off.
    void at(const Span& span) {
        if (!spans) return;
        out += '@' + std::to_string(span.line) + ':' + std::to_string(span.col);
    }

    void str(const ast::Str& s) {
        // A string made of a single text part prints as a quoted literal. Any other mix prints as
        // str(...), with text parts quoted and each interpolation as #{expr}.
        if (s.parts.size() == 1 && std::holds_alternative<ast::Text>(s.parts[0])) {
            out += ast::debug_quoted(std::get<ast::Text>(s.parts[0]).text);
            return;
        }
        out += "str(";
        for (std::size_t i = 0; i < s.parts.size(); ++i) {
            if (i > 0) out += ", ";
            if (const ast::Text* text = std::get_if<ast::Text>(&s.parts[i])) {
                out += ast::debug_quoted(text->text);
                continue;
            }
            out += "#{";
            term(*std::get<ast::Interp>(s.parts[i]).expr);
            out += '}';
        }
        out += ')';
    }

    // The callee decides the form: a name prints as itself, a member access as base.name, and any
    // other callee (an Apply) as (fn). followed by the argument list.
    void call(const ast::Call& c) {
        if (const ast::Name* name = std::get_if<ast::Name>(&c.callee)) {
            out += name->name;
        } else if (const ast::Dot* dot = std::get_if<ast::Dot>(&c.callee)) {
            term(*dot->base);
            out += '.';
            out += dot->name;
            // A member access without call parentheses prints its position and stops when it has
            // no arguments, giving a.b@1:2. If it does carry arguments, "<no-parens>" goes before
            // the list.
            if (!dot->is_call) {
                at(c.span);
                if (c.args.empty()) return;
                out += "<no-parens>";
            }
        } else {
            out += '(';
            term(*std::get<ast::Apply>(c.callee).fn);
            out += ").";
        }
        at(c.span);
        out += '(';
        items(c.args);
        out += ')';
    }

    // Dispatches on the node's alternative to the matching visit overload below.
    void term(const ast::Term& t) {
        std::visit([&](const auto& node) { visit(node); }, t.node);
    }

    void visit(const ast::Int& n) { out += std::to_string(n.value); }
    void visit(const ast::Float& x) { out += ast::debug_float(x.value); }
    void visit(const ast::Bool& b) { out += b.value ? "true" : "false"; }
    void visit(const ast::Nil&) { out += "nil"; }
    void visit(const ast::Str& s) { str(s); }
    void visit(const ast::Atom& a) { out += ':' + a.name; }
    // A parenthesized reference keeps its parentheses, so $(os.path) and $math.pi print as they
    // were written.
    void visit(const ast::PyRef& r) { out += r.parenthesized ? "$(" + r.path + ")" : "$" + r.path; }
    void visit(const ast::Var& v) {
        out += v.name;
        // A variable's optional mark prints as #n after the name.
        if (v.mark) out += '#' + std::to_string(*v.mark);
    }
    void visit(const ast::Alias& a) {
        for (std::size_t i = 0; i < a.segments.size(); ++i) {
            if (i > 0) out += '.';
            out += a.segments[i];
        }
    }
    void visit(const ast::List& l) {
        out += '[';
        items(l.items);
        out += ']';
    }
    void visit(const ast::Tuple& t) {
        out += '{';
        items(t.items);
        out += '}';
    }
    // Every entry prints as key => value, so keyword-written keys show as atoms, as in :a => 1.
    void visit(const ast::Map& m) {
        out += "%{";
        for (std::size_t i = 0; i < m.entries.size(); ++i) {
            if (i > 0) out += ", ";
            term(m.entries[i].key);
            out += " => ";
            term(m.entries[i].value);
        }
        out += '}';
    }
    void visit(const ast::Pair& p) {
        out += p.key + ": ";
        term(*p.value);
    }
    void visit(const ast::Call& c) { call(c); }
};

// The error text has no file label, so the same expectation fits any caller.
std::string result_shape(const Result<ast::Term>& result, bool spans, bool whole_file) {
    if (!result) {
        const Diagnostic& d = result.error();
        return std::to_string(d.span.line) + ":" + std::to_string(d.span.col) + ": " + d.message;
    }
    if (!whole_file) return shape(*result, spans);
    Shaper s{"", spans};
    // A file's result is taken to be a call whose arguments are its statements; the call's own
    // name and position never appear, so an empty file renders as "".
    const std::vector<ast::Term>& stmts = result->as<ast::Call>()->args;
    for (std::size_t i = 0; i < stmts.size(); ++i) {
        if (i > 0) s.out += "; ";
        s.term(stmts[i]);
    }
    return s.out;
}

}  // namespace

// Renders a single tree; the tests call this through expr_shape and result_shape.
std::string shape(const ast::Term& term, bool spans) {
    Shaper s{"", spans};
    s.term(term);
    return s.out;
}

// Reads a whole file with parse_file and renders its statements, joined by "; ".
std::string file_shape(std::string_view source, bool spans) {
    return result_shape(parse_file("t.pel", source), spans, true);
}

// Reads one expression with parse_expr_str and renders it whole.
std::string expr_shape(std::string_view source, bool spans) {
    return result_shape(parse_expr_str("t.pel", source), spans, false);
}

// Each mismatch reports the source that produced it.
void expect_files(std::initializer_list<Case> cases, bool spans) {
    for (const Case& c : cases) EXPECT_EQ(file_shape(c.source, spans), c.expected) << "source: " << c.source;
}

void expect_exprs(std::initializer_list<Case> cases, bool spans) {
    for (const Case& c : cases) EXPECT_EQ(expr_shape(c.source, spans), c.expected) << "source: " << c.source;
}

}  // namespace pel::parser::testing
