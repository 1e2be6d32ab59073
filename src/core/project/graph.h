// Strongly connected components of the project's module graphs (the
// dependencies between sources, the imports between Python modules).
#pragma once

#include <cstddef>
#include <vector>

namespace pel::project {

// Edges as adjacency lists: `edges[v]` holds the nodes that v points to.
using Edges = std::vector<std::vector<std::size_t>>;

struct Components {
    std::vector<std::size_t> of;    // the component of each node
    std::vector<std::size_t> size;  // the number of nodes of each component
};

// One iterative pass of Tarjan's algorithm: deep graphs need no deep stack.
Components strongly_connected(const Edges& edges);

}  // namespace pel::project
