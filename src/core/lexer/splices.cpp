#include "lexer/splices.h"

namespace pel::lexer {

std::vector<SpliceRange> find_splices(std::string_view body) {
    constexpr std::string_view open_mark = "<%=";
    constexpr std::string_view close_mark = "%>";
    std::vector<SpliceRange> splices;
    std::size_t pos = 0;
    while (true) {
        std::size_t open = body.find("<%", pos);
        if (open == std::string_view::npos) return splices;
        std::string_view after = body.substr(open + 2);
        if (after.starts_with("%=")) {
            pos = open + 4;
            continue;
        }
        if (!after.starts_with("=")) {
            pos = open + 2;
            continue;
        }
        std::size_t code = open + open_mark.size();
        std::size_t close = body.find(close_mark, code);
        // Without a "%>" further on, no later "<%=" opens a splice either.
        if (close == std::string_view::npos) return splices;
        splices.push_back({open, code, close});
        pos = close + close_mark.size();
    }
}

}  // namespace pel::lexer
