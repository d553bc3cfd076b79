// SQL files as lists of statements, and the TPC-H files of this folder: the schema, the keys and the 22 queries.
#pragma once

#include <string>
#include <vector>

namespace norda::tpch {

// The statements of a SQL text without its comments, split at the semicolons outside literals and quoted
// names; empty statements are left out.
std::vector<std::string> splitStatements(const std::string& text);

// The whole file; throws a RuntimeException (58030) when it cannot be read.
std::string readTextFile(const std::string& path);

// The folder of schema.sql, keys.sql and queries/ (this source folder unless a caller names another).
std::string defaultTpchFolder();

struct TpchQuery {
   // 1 to 22.
   int number;
   // "Q01" to "Q22".
   std::string name;
   std::string text;
   // The statements in order; Q15's view is made before the query and dropped after it.
   std::vector<std::string> statements;
};

// The 22 queries of folder/queries/qNN.sql.
std::vector<TpchQuery> readQueries(const std::string& folder);

}
