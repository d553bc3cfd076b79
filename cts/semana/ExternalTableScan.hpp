// The scan of an external table of the catalog: its file read through the external-format scan
// of the table's format.
#pragma once

#include "cts/algebra/Operator.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "cts/semana/Scope.hpp"

#include <memory>
#include <vector>

namespace norda {

class Schema;
class Transaction;

// One column entry per table column, in order, without system columns; the entry is latched
// while its file name, options and columns are read. The scan carries the statistics the
// table's format gives for its file.
std::unique_ptr<algebra::Operator> scanExternalTable(Transaction& transaction, const Schema& schema, SchemaObjectId id,
   std::vector<Scope::ColumnEntry>& columns);

}
