// Running a query compiled to generated code under the latches of the catalog entries it uses.
#include "cts/compiler/CompiledQueryStatement.hpp"

#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/compiler/CatalogEntryLatching.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/transaction/Transaction.hpp"

#include <memory>

namespace norda {

CompiledQueryStatement::CompiledQueryStatement(StatementKind kind, std::unique_ptr<codegen::ExecutionTarget> target,
   std::unique_ptr<codegen::CompiledQuery> query, QueryLatchSets latchSets)
   : kind(kind), target(std::move(target)), query(std::move(query)), latchSets(std::move(latchSets)),
     writing(kind == StatementKind::Insert || kind == StatementKind::Update || kind == StatementKind::Delete ||
        kind == StatementKind::Truncate || !this->latchSets.writes.empty()) {}

CompiledQueryStatement::~CompiledQueryStatement() = default;

uint64_t CompiledQueryStatement::execute(TransactionBase& transaction, ExecutionInputInfo& input) {
   auto* running = dynamic_cast<Transaction*>(&transaction);
   if (!running) RuntimeException::throwAssertionFailed("a compiled query ran outside a session's transaction");
   auto resources = std::make_unique<QueryResourcesWithBuffer<queryExecutionBufferSize>>(transaction);
   query->run(*resources, *running, input);
   return query->getResultCount().value_or(0);
}

std::unique_ptr<ObjectLatches> CompiledQueryStatement::latchObjects(TransactionBase& base) const {
   auto* transaction = dynamic_cast<Transaction*>(&base);
   if (!transaction) return nullptr;
   return latchCatalogEntries(*transaction, latchSets.collectLatchRequests(*transaction));
}

void CompiledQueryStatement::disableLatching() {
   latchSets.reads = {};
   latchSets.writes = {};
}

}
