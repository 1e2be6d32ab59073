// The documentation of the language's built-ins (`length`, `IO.puts`, ...).
#pragma once

#include <optional>
#include <string_view>

#include "doc/doc.h"

namespace pel::driver {

// The entry whose key is exactly `target`: the English text as "default",
// the Chinese text as "zh-CN", and the example when the built-in has one.
std::optional<doc::DocInfo> builtin_doc(std::string_view target);

}  // namespace pel::driver
