// The column defaults that call a function a DROP ... CASCADE removes: found when the statement compiles, kept in its
// record, and taken off their tables, which stay with their rows, when it runs.
#pragma once

#include "cts/infra/Schema.hpp"
#include "infra/util/JSONMapping.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace norda {

class CascadedDrops;
class Transaction;

// The columns of a table whose defaults call the function.
struct CalledDefaults {
   SchemaObjectId function = noSchemaObjectId;
   SchemaObjectId table = noSchemaObjectId;
   std::vector<uint32_t> columns;
};

// Per table among the dependants for which keeps(table) holds, the columns whose stored defaults call the function:
// each default analysed again on its own, since a table records what its defaults call only as a whole.
std::vector<CalledDefaults> findDefaultsCalling(Transaction& transaction, const Schema& catalog, SchemaObjectId function,
   const std::vector<SchemaDependency>& dependants, const std::function<bool(SchemaObjectId table)>& keeps);

// Whether the table stays when the objects go: it has defaults among the found ones, and each of the objects it
// depends on is a function whose defaults in it were found.
bool keepsTableWithoutDefaults(Transaction& transaction, const Schema& catalog, SchemaObjectId table,
   const std::vector<SchemaDependency>& objects, const std::vector<CalledDefaults>& found);

// Takes the defaults off their tables and tells them; the caller holds the tables and functions latched exclusively
// and has written the statement's record.
void dropCalledDefaults(Transaction& transaction, Schema& catalog, const std::vector<CalledDefaults>& calledDefaults,
   CascadedDrops& cascaded);

}

namespace norda::json {

// {"function": id, "table": id, "columns": [column numbers]}.
template <>
struct ValueIO<CalledDefaults> {
   static void input(IO& io, CalledDefaults& value);
   static void output(IO& io, const CalledDefaults& value);
};

}
