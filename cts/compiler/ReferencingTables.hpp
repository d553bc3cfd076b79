// The tables that stay when a DROP ... CASCADE removes a table their foreign keys reference: found for the
// statement's latches, and rid of those keys just before the referenced table goes.
#pragma once

#include "cts/infra/SchemaTypes.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <functional>
#include <vector>

namespace norda {

class CascadedDrops;
class Schema;
class Transaction;

// The tables of the catalog whose keys reference one of `dropped` and that dropsToo does not name, each once.
std::vector<QualifiedSchemaObjectId<2>> findTablesThatStay(Transaction& transaction, const Schema& catalog,
   const std::vector<SchemaObjectId>& dropped, const std::function<bool(SchemaObjectId table)>& dropsToo);

// Each table that references `dropped` and that dropsToo does not name loses its keys into it, told in
// `cascaded`. The caller holds those tables latched exclusively and has written the statement's record.
void dropKeysOfTablesThatStay(Transaction& transaction, Schema& catalog, SchemaObjectId dropped,
   const std::function<bool(SchemaObjectId table)>& dropsToo, CascadedDrops& cascaded);

}
