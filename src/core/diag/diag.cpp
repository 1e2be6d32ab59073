/*
 * Formats source positions, operating-system error numbers and diagnostics as the text shown to
 * the user, with each note of a diagnostic on a line of its own after the message.
 */
#include "diag/diag.h"

#include <cstring>

namespace pel {

std::string debug(const Span& span) {
    return "Span { line: " + std::to_string(span.line) + ", col: " + std::to_string(span.col) + " }";
}

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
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
        // A note with no file of its own shows its position alone, and is read as being in the
        // diagnostic's file.
        if (!note.file.empty()) {
            out += note.file;
            out += ':';
        }
        out += std::to_string(note.span.line);
        out += ':';
        out += std::to_string(note.span.col);
    }
    return out;
}

}  // namespace pel
