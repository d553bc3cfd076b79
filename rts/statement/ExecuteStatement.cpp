// Resolving and running the statement an EXECUTE names.
#include "rts/statement/ExecuteStatement.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/runtime/session/ParameterBlock.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/TransactionControlStatement.hpp"

#include <string>

namespace norda {

namespace {
// Runs a prepared statement by name. execute first walks the whole chain of EXECUTEs, so that a
// missing name or a loop is reported before anything runs, then checks the parameter count and
// runs either the bound statement or the one the name directly refers to. The statement chosen is
// remembered in executed, from which getPlanText answers afterwards.
constexpr const char* modulePath = "rts/statement/ExecuteStatement";
}

namespace {

// The prepared statement the chain of EXECUTEs starting at name ends with, in a session that may
// be read-only for the caller.
template <class SessionType>
auto& followChain(const std::string& name, SessionType& session) {
   std::string current = name;
   // A chain longer than the session's prepared statements passes one of them twice.
   for (size_t step = 0; step <= session.getPreparedStatementCount(); ++step) {
      // The loop makes at least one lookup even with no prepared statements, so an unknown name
      // gives 26000 and not the loop error.
      auto* prepared = session.findPreparedStatement(current);
      if (!prepared)
         throw RuntimeException(makeSqlstate("26000"),
            LocalizedString(modulePath, "prepared statement '{0}' does not exist", current));
      // The cast of a null statement gives null too, so an entry without a statement ends the
      // chain and callers must check for it.
      auto* next = dynamic_cast<const ExecuteStatement*>(prepared->statement.get());
      if (!next) return *prepared;
      current = next->getName();
   }
   // If a and b execute each other, the count is 2 and the lookups are a, b, a before this error,
   // which names the starting statement.
   throw RuntimeException(makeSqlstate("54001"),
      LocalizedString(modulePath, "prepared statement '{0}' leads back to itself through EXECUTE", name));
}

}

PreparedStatement& ExecuteStatement::resolve(const std::string& name, Session& session) { return followChain(name, session); }

bool ExecuteStatement::canRunInSession(const Session& session) const {
   if (bound) return bound->canRunInSession(session);
   try {
      const PreparedStatement& target = followChain(name, session);
      // A target without a statement counts as runnable, which leaves the 0A000 error to execute.
      return !target.statement || target.statement->canRunInSession(session);
   } catch (const RuntimeException&) {
      // Running the EXECUTE reports the missing statement or the loop.
      return true;
   }
}

// Prefers the statement of the latest run, then the bound one; with neither the text is empty.
std::string ExecuteStatement::getPlanText() const {
   if (executed) return executed->getPlanText();
   return bound ? bound->getPlanText() : std::string();
}

// resolve is called only for its errors. The result is the first link of the chain, not its end,
// and the lookup cannot give null because resolve has just found the same name.
PreparedStatement& ExecuteStatement::lookUp(const std::string& name, Session& session) {
   resolve(name, session);
   return *session.findPreparedStatement(name);
}

uint64_t ExecuteStatement::execute(TransactionBase& transaction, ExecutionInputInfo& input) {
   PreparedStatement& target = lookUp(name, transaction.getSession());
   // The count is compared with the directly named statement, and for a bound statement as well.
   if (parameterCount != target.getParameterCount())
      throw RuntimeException(makeSqlstate("42601"),
         LocalizedString(modulePath, "wrong number of parameters for prepared statement '{0}', expected {1} parameters but got {2}",
            name, std::to_string(target.getParameterCount()), std::to_string(parameterCount)));
   if (bound) {
      // Set before the run, so the plan text is available even when the run raises an error.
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
   // Without parameters of its own, the EXECUTE leaves those already in input in place.
   if (!parameters) return executed->acquireLatches(transaction, input).rowCount;
   // The caller's own parameters, if any, are its again once the prepared statement has run.
   struct Restore {
      ExecutionInputInfo& input;
      const void* previous;
      // A destructor does this so that the caller's parameters also come back when the statement
      // throws.
      ~Restore() { input.setParameters(previous); }
   } restore{input, input.getParameters()};
   // Must follow the construction of restore, which saves the previous pointer that this call
   // replaces.
   input.setParameters(parameters->get());
   return executed->acquireLatches(transaction, input).rowCount;
}

}
