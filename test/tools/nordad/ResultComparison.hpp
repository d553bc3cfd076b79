// The comparison of nordad's answer to a query with PostgreSQL's: column names and types, then the rows,
// in order where the query orders them (rows that tie on the sort keys may come in any order) and as
// multisets otherwise. Numerics are compared at nordad's result scale with PostgreSQL's value rounded half
// away from zero, doubles to a relative 1e-9 (equal values in different text forms differ), all else by text.
// A double that sums other doubles is compared to 1e-9 of the magnitudes it sums where those are larger than
// it: near zero, what the additions' rounding leaves depends on their order, which neither server fixes.
#pragma once

#include "bench/tpch/SqlClient.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace server::test {

struct ComparisonRules {
   // The positions of the ORDER BY columns in the result, most significant first; none compares multisets.
   std::optional<std::vector<size_t>> orderKeys;
   // The query ends in a LIMIT: the last group of rows tied on the sort keys may be cut at different rows.
   bool limited = false;
   // By column position: the largest sum of the absolute values that one of its values adds up.
   std::map<size_t, double> summedMagnitudes = {};
};

struct Comparison {
   // Empty when the answers agree.
   std::string difference;
   // Differences that are no fault: a numeric column's type modifier (its scale) set differently.
   std::vector<std::string> notes;

   bool equal() const { return difference.empty(); }
};

Comparison compareResults(const norda::tpch::QueryResult& nordad, const norda::tpch::QueryResult& postgres,
   const ComparisonRules& rules);

// PostgreSQL's name of a type OID ("numeric", "int4", ...), the number when it is none of the common ones.
std::string typeName(uint32_t oid, int32_t modifier = -1);

// The rules of a query's text: the columns named in its last top-level ORDER BY (by output name or position)
// and whether a LIMIT follows; a FETCH compares every row in its place, a DECLARE has no rows. A key that
// names no output column is an error of the test's query, told in error.
ComparisonRules rulesOf(const std::string& query, const std::vector<std::string>& columnNames, std::string& error);

}
