// The TPC-H queries with other substitution parameters than the validation ones, and in the forms a user
// writes them (explicit joins, a common table expression for Q15's view, another LIMIT, PREPARE and EXECUTE),
// as edits of the query files' text.
#pragma once

#include "bench/tpch/SqlScript.hpp"

#include <string>
#include <utility>
#include <vector>

namespace norda::tpch {

struct QueryVariant {
   // A test name: the query's and what changed, in letters, digits and underscores.
   std::string name;
   // 1 to 22.
   int query;
   // Texts replaced in order, each exactly once, in the query's text with every run of white space made one
   // space and its comments taken out.
   std::vector<std::pair<std::string, std::string>> edits;
};

const std::vector<QueryVariant>& queryVariants();

// The query of a variant: its base query with the edits made; throws a RuntimeException (22023) when an edit's
// text is not found exactly once.
TpchQuery variantQuery(const QueryVariant& variant, const std::vector<TpchQuery>& queries);

}
