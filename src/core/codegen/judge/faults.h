// The faults of references that can only fail, as messages tell them: the
// names that a name written wrongly may have meant, the arities a function
// has, a struct field that a struct lacks, keyword arguments that Python could
// not bind. Shared by the judges of one module's record, the judging of
// references between modules, and the emitters that judge a reference to the
// module's own struct at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "codegen/codegen.h"

namespace pel::codegen {

// The name closest to one written wrongly among the candidates considered, when one is close enough
// to be the name meant.
class CloseName {
public:
    explicit CloseName(std::string_view written);
    void consider(std::string_view candidate);
    const std::optional<std::string>& best() const { return best_; }

private:
    std::string_view written_;
    std::size_t limit_;
    std::optional<std::string> best_;
    std::size_t distance_ = 0;
};

// The arities that `functions` defines for the name, as "name/1" texts joined with `sep`.
std::string arities_text(const std::set<FnKey>& functions, const std::string& name, std::string_view sep);

// What messages say runs code that runs as the module loads.
std::string load_owner(const LoadUse& use);

// What names a struct's fields: a literal builds one, an update copies one, a pattern matches one.
enum class StructUse : std::uint8_t { Literal, Update, Pattern };
// The first of `written` that a struct with the fields `declared` lacks, as an error.
std::optional<std::string> undeclared_field(const std::string& module, std::span<const std::string> declared,
                                            std::span<const std::string> written, StructUse use);

// The function that a call with keyword arguments reaches, as messages name it.
struct KeywordTarget {
    const std::string& module;  // dotted
    const std::string& name;    // as written
    const std::string& python;  // its Python name
    const KeywordParams& params;
    const std::set<FnKey>& functions;  // what the module defines, every arity
};
// How a public function of `exports`, defined without a decorator, takes keyword arguments.
const KeywordParams& exported_keyword_params(const ModuleExports& exports, const std::string& name);
// Why Python could not bind the keyword arguments of a call (made by `owner`, quoted as `written`)
// to the parameters of the function it reaches, when it could not.
std::optional<std::string> keyword_call_problem(std::string_view owner, std::string_view written, bool loading,
                                                const KeywordArgs& args, const KeywordTarget& target);

}  // namespace pel::codegen
