// The simplification of a query graph to a complexity budget before an exhaustive search: surplus inner-join edges of
// a dense graph become selections, then the fewest ranked simplification steps that bring the number of connected
// subgraphs within the budget are applied.
#pragma once

#include "cts/optimizer/QueryGraph.hpp"

#include <cstdint>
#include <vector>

namespace norda {

// Fills output with the input itself when its complexity is within the budget, else with a simplified graph (the
// fully simplified one when no number of steps suffices). Always true.
template <class NodeSet>
bool simplifyQueryGraph(const QueryGraph<NodeSet>& input, QueryGraph<NodeSet>& output, uint32_t budget);

// The source's name, relations and selections with the given edges, each with its larger side on the left.
template <class NodeSet>
void rebuildFrom(QueryGraph<NodeSet>& output, const QueryGraph<NodeSet>& source, const std::vector<typename QueryGraph<NodeSet>::Edge>& edges);

// All edges of the graph: first those that link the minimum-selectivity join order, in its order, then the others
// from the most to the least selective; false when that order cannot be found.
template <class NodeSet>
bool minselEdgeOrder(const QueryGraph<NodeSet>& graph, std::vector<typename QueryGraph<NodeSet>::Edge>& order);

}
