#include "diag/diag.h"

namespace pel {

std::string debug(const Span& span) {
    return "Span { line: " + std::to_string(span.line) + ", col: " + std::to_string(span.col) + " }";
}

std::string Diagnostic::text() const {
    std::string out = file;
    out += ':';
    out += std::to_string(span.line);
    out += ':';
    out += std::to_string(span.col);
    out += ": error: ";
    out += message;
    for (const DiagNote& note : notes) {
        out += "\n  in expansion of ";
        out += note.text;
        out += " at ";
        out += std::to_string(note.span.line);
        out += ':';
        out += std::to_string(note.span.col);
    }
    return out;
}

}  // namespace pel
