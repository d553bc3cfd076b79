// Substitution parameters of the TPC-H queries drawn at random within the domains the benchmark's query
// definitions give them (dates, segments, regions, nations, types, sizes, brands, containers, quantities,
// ship modes, colours, country codes), as variants of the query files: the same draw for the same seed.
#pragma once

#include "TpchQueryVariants.hpp"

#include <cstdint>

namespace norda::tpch {

// Query `query`'s (1 to 22) parameters drawn for `seed`; Q11's fraction is the one of `scaleFactor`. The
// variant is named like "Q05_seed_7".
QueryVariant drawnParameters(int query, uint64_t seed, double scaleFactor);

}
