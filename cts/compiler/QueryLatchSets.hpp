// The catalog entries a compiled query latches while it runs, and the modes it latches them in.
#pragma once

#include "cts/infra/Schema.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace norda {

struct CompiledStatementContext;
class Transaction;

// What the query's analysis recorded: the entries it reads and those it writes, with the stamps
// at which the compiling transaction saw their catalogs.
struct QueryLatchSets {
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> reads;
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> writes;
   // One stamp per catalog of the two sets, sorted by catalog address.
   std::vector<std::pair<const Schema*, uint64_t>> visibilities;

   // The context's two sets, stamped as the transaction sees each catalog now; without a
   // transaction every stamp sees everything.
   static QueryLatchSets fromContext(const Transaction* transaction, const CompiledStatementContext& context);

   // The stamp of the catalog; all ones for one the sets do not name.
   uint64_t getVisibility(const Schema* catalog) const;

   // What one execution latches, each at its catalog's stamp. Reads shared: table data,
   // external streams and tables, views, functions, types and aggregates as they are; a table
   // with the types its enum and composite columns name; system tables as their access scope
   // names (addSystemTableLatchRequests); other kinds nothing. Writes exclusively; written table data also latches each table that
   // depends on the table, shared, and that table's data, exclusively. Empty references are
   // skipped. Tables are looked up through the transaction; one no longer visible fails with
   // the catalog's 40001.
   std::vector<LatchRequest> collectLatchRequests(Transaction& transaction) const;
   // What a compilation of the query latches: the definitions an execution latches (everything
   // above but row data), all shared. Shared is enough to keep a DROP, ALTER, RENAME or CREATE
   // INDEX out, which latch the definition exclusively; row data stays unlatched, since the
   // writers of rows hold it exclusively for their whole run and code is made from definitions.
   std::vector<LatchRequest> collectCompilationLatchRequests(Transaction& transaction) const;
};

}
