// Resolving and running the statement an EXECUTE names.
#include "rts/statement/ExecuteStatement.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/runtime/ParameterBlock.hpp"
#include "rts/runtime/PreparedStatement.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/statement/TransactionControlStatement.hpp"

#include <string>

namespace norda {

namespace {
constexpr const char* modulePath = "rts/statement/ExecuteStatement";
}

PreparedStatement& ExecuteStatement::resolve(const std::string& name, Session& session) {
   std::string current = name;
   // A chain longer than the session's prepared statements passes one of them twice.
   for (size_t step = 0; step <= session.getPreparedStatementCount(); ++step) {
      PreparedStatement* prepared = session.findPreparedStatement(current);
      if (!prepared)
         throw RuntimeException(makeSqlstate("26000"),
            LocalizedString(modulePath, "prepared statement '{0}' does not exist", current));
      auto* next = dynamic_cast<const ExecuteStatement*>(prepared->statement.get());
      if (!next) return *prepared;
      current = next->getName();
   }
   throw RuntimeException(makeSqlstate("54001"),
      LocalizedString(modulePath, "prepared statement '{0}' leads back to itself through EXECUTE", name));
}

uint64_t ExecuteStatement::execute(TransactionBase& transaction, ExecutionInputInfo& input) {
   PreparedStatement& target = resolve(name, transaction.getSession());
   if (parameterCount != target.getParameterCount())
      throw RuntimeException(makeSqlstate("42601"),
         LocalizedString(modulePath, "wrong number of parameters for prepared statement '{0}', expected {1} parameters but got {2}",
            name, std::to_string(target.getParameterCount()), std::to_string(parameterCount)));
   if (bound) {
      executed = bound;
      return executed->acquireLatches(transaction, input).rowCount;
   }
   if (!target.statement)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "prepared statement '{0}' has no statement to execute", target.name));
   if (dynamic_cast<const TransactionControlStatement*>(target.statement.get()))
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "EXECUTE cannot run the transaction statement prepared as '{0}'", target.name));
   executed = target.statement;
   if (!parameters) return executed->acquireLatches(transaction, input).rowCount;
   // The caller's own parameters, if any, are its again once the prepared statement has run.
   struct Restore {
      ExecutionInputInfo& input;
      const void* previous;
      ~Restore() { input.setParameters(previous); }
   } restore{input, input.getParameters()};
   input.setParameters(parameters->get());
   return executed->acquireLatches(transaction, input).rowCount;
}

}
