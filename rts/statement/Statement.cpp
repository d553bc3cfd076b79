// Statement identifiers and the latched execution of a statement.
#include "rts/statement/Statement.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <atomic>

namespace norda {

namespace {
std::atomic<uint64_t> statementCounter{0};
}

Statement::Statement() : id(statementCounter.fetch_add(1) + 1) {}

Statement::~Statement() = default;

Statement::ExecutionResult Statement::acquireLatches(TransactionBase& transaction, ExecutionInputInfo& input) {
   // Database latches belong to attached databases; a statement that needs one cannot run
   // before databases can be attached.
   if (getLatchRequirements().mode != LatchMode::Unlatched)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString("rts/statement/Statement", "statements on databases cannot be executed by this server yet"));
   ExecutionResult result;
   result.rowCount = execute(transaction, input);
   return result;
}

}
