// The column defaults that call a function a DROP ... CASCADE removes: found when the statement compiles, kept in its
// record, and taken off their tables, which stay with their rows, when it runs.
#pragma once

#include "cts/infra/Schema.hpp"
#include "infra/util/JSONMapping.hpp"

#include <cstdint>
#include <functional>
#include <string>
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

// The columns of the table {tables, table} whose stored defaults call the function {functions, function}: each
// default analysed again on its own.
std::vector<uint32_t> columnsCalling(Transaction& transaction, const Schema& tables, SchemaObjectId table, const Schema& functions,
   SchemaObjectId function);

// The names of the defaults' columns, in their order.
std::vector<std::string> columnNamesOf(Transaction& transaction, const Schema& catalog, const CalledDefaults& defaults);

// Per table among the dependants for which keeps(table) holds, the columns whose stored defaults call the function:
// each default analysed again on its own, since a table records what its defaults call only as a whole.
std::vector<CalledDefaults> findDefaultsCalling(Transaction& transaction, const Schema& catalog, SchemaObjectId function,
   const std::vector<SchemaDependency>& dependants, const std::function<bool(SchemaObjectId table)>& keeps);

// The defaults of the session's temporary tables that call functions of another catalog. A temporary table records
// no dependency outside its own catalog, so these are found by analysing its defaults when such a function goes.
struct TemporaryDefaults {
   // The session's catalog; null while the session has none.
   Schema* catalog = nullptr;
   std::vector<CalledDefaults> defaults;
};

// Those calling any of the functions of the catalog; none when the catalog is the session's own.
TemporaryDefaults findTemporaryDefaultsCalling(Transaction& transaction, const Schema& catalog,
   const std::vector<SchemaObjectId>& functions);

// The refusal (2BP01) of DROP FUNCTION without CASCADE while anything of the catalog depends on the function or any
// temporary defaults were found: the detail names each, a temporary default as "default value for column a of table
// t depends on function f()".
void refuseFunctionDrop(Transaction& transaction, Schema& catalog, SchemaObjectId function, const TemporaryDefaults& found);

// Whether the table stays when the objects go: it has defaults among the found ones, and each of the objects it
// depends on is a function whose defaults in it were found.
bool keepsTableWithoutDefaults(Transaction& transaction, const Schema& catalog, SchemaObjectId table,
   const std::vector<SchemaDependency>& objects, const std::vector<CalledDefaults>& found);

// Takes the defaults off their tables and tells them; the caller holds the tables and functions latched exclusively
// and has written the statement's record.
void dropCalledDefaults(Transaction& transaction, Schema& catalog, const std::vector<CalledDefaults>& calledDefaults,
   CascadedDrops& cascaded);

// Takes the found defaults off the temporary tables and tells them; the statement's record is written.
void dropTemporaryDefaults(Transaction& transaction, const TemporaryDefaults& found, CascadedDrops& cascaded);

}

namespace norda::json {

// {"function": id, "table": id, "columns": [column numbers]}.
template <>
struct ValueIO<CalledDefaults> {
   static void input(IO& io, CalledDefaults& value);
   static void output(IO& io, const CalledDefaults& value);
};

}
