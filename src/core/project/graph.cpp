/*
 * Finds the strongly connected components of a graph given as adjacency lists, using Tarjan's
 * algorithm driven by an explicit frame stack instead of recursion. Components are numbered in the
 * order they close, so a component's number is higher than the number of any other component it
 * can reach.
 */
#include "project/graph.h"

#include <algorithm>
#include <cstdint>

namespace pel::project {

Components strongly_connected(const Edges& edges) {
    const std::size_t n = edges.size();
    constexpr std::size_t unvisited = SIZE_MAX;
    std::vector<std::size_t> index(n, unvisited), low(n, 0);
    std::vector<bool> on_stack(n, false);
    std::vector<std::size_t> stack;
    std::size_t next_index = 0;
    Components components;
    components.of.assign(n, 0);
    // A node whose edges are being walked, with the position of the next edge to follow; it stands
    // in for one recursive call.
    struct Frame {
        std::size_t node;
        std::size_t edge;
    };
    std::vector<Frame> frames;
    for (std::size_t root = 0; root < n; ++root) {
        if (index[root] != unvisited) continue;
        frames.push_back({root, 0});
        index[root] = low[root] = next_index++;
        stack.push_back(root);
        on_stack[root] = true;
        while (!frames.empty()) {
            Frame& frame = frames.back();
            std::size_t v = frame.node;
            // Each pass follows one edge. An unvisited target is entered as a new frame, and a
            // target still on the stack lowers low[v] to its index. A target already placed in a
            // component is ignored.
            if (frame.edge < edges[v].size()) {
                std::size_t w = edges[v][frame.edge++];
                if (index[w] == unvisited) {
                    index[w] = low[w] = next_index++;
                    stack.push_back(w);
                    on_stack[w] = true;
                    frames.push_back({w, 0});
                } else if (on_stack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            frames.pop_back();
            // Once a node's edges are done, its low passes to the node that reached it, as a
            // returning recursive call would.
            if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
            // When low equals index, v is the first-entered node of its component, and the stack
            // down to v holds that component. Example: edges 0→1, 1→0, 1→2 close {2} as component
            // 0, then {0,1} as component 1, of size 2.
            if (low[v] != index[v]) continue;
            std::size_t id = components.size.size();
            std::size_t members = 0;
            std::size_t w;
            do {
                w = stack.back();
                stack.pop_back();
                on_stack[w] = false;
                components.of[w] = id;
                ++members;
            } while (w != v);
            components.size.push_back(members);
        }
    }
    return components;
}

}  // namespace pel::project
