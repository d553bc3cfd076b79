// The columns a star of a select list stands for, in their order: what the select list reads in its place and
// what positions in GROUP BY, DISTINCT ON and ORDER BY count, as each column of a star is an output column.
#pragma once

#include "cts/semana/Scope.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda {

struct StarColumns {
   // The scope that holds the columns.
   const Scope* scope = nullptr;
   // The binding a qualified star names; none for a plain star.
   const std::string* table = nullptr;
   std::vector<const Scope::ColumnEntry*> columns;
};

// The columns of the star value (null for a plain star, else a qualified one) of the select list targets; 42601 at
// the list for a table that is not there or is ambiguous.
StarColumns expandStar(SemanticAnalysis::Impl& analysis, const sqlparser::Node* star, const sqlparser::Node& targets, Scope& scope);

// How many output columns a select-list entry makes: those of its star, else one.
uint32_t outputWidth(SemanticAnalysis::Impl& analysis, const sqlparser::Node& target, const sqlparser::Node& targets, Scope& scope);

}
