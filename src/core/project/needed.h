// The sources that compiling some files of a project needs: checking one file must not fail for an
// error in a file that it does not need.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "project/sources.h"

namespace pel::project {

// Which entries of `sources` compiling those at `roots` needs: the roots, and, from each needed file
// on, every module that it names (by any module name written in it, quotations included) and every
// module below such a name; a name that is no module brings the modules beside it, which the check of
// a missing module weighs. A file that cannot be read or parsed names nothing: compiling it reports why.
std::vector<bool> needed_sources(const SourceList& sources, std::span<const std::size_t> roots);

}  // namespace pel::project
