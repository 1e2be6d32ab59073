// Joining pieces of text.
#include "codegen/text.h"

namespace pel::codegen {

std::string join(const std::vector<std::string>& pieces, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The separator goes only before later pieces, so no pieces give an empty string and one
        // piece comes back unchanged.
        if (i > 0) out += sep;
        out += pieces[i];
    }
    return out;
}

}  // namespace pel::codegen
