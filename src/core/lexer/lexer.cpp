#include "lexer/lexer.h"

#include "unicode/unicode.h"

namespace pel::lexer {

Lexer::Lexer(std::string_view source, std::string_view file_label) : file(file_label) {
    chars.reserve(source.size());
    std::size_t i = 0;
    while (i < source.size()) {
        std::optional<char32_t> c = unicode::decode(source, i);
        if (!c) {
            ++i;
            c = U'\uFFFD';
        }
        chars.push_back(*c);
    }
    end = chars.size();
}

// Placeholder until the token readers land: the interface is final.
Result<std::vector<Token>> Lexer::tokenize() && { return Diagnostic(std::string(file), line, col, "lexer not built yet"); }

Result<std::vector<Token>> tokenize(std::string_view source, std::string_view file) {
    return Lexer(source, file).tokenize();
}

void dedent_heredoc(std::vector<LexStrPart>&) {}

}  // namespace pel::lexer
