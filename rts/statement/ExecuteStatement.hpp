// The EXECUTE statement: runs a statement the session has prepared under a name.
#pragma once

#include "rts/statement/Statement.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace norda {

class ParameterBlock;
class Session;
struct PreparedStatement;

class ExecuteStatement final : public Statement {
   public:
   // parameterCount: the values the EXECUTE supplies. fromProtocol: built by the server for a Bind
   // message, which opens the portal of that name over it; false for the SQL EXECUTE.
   ExecuteStatement(std::string name, size_t parameterCount, bool fromProtocol = false, std::string portalName = {})
      : name(std::move(name)), parameterCount(parameterCount), fromProtocol(fromProtocol), portalName(std::move(portalName)) {}

   // Runs the prepared statement of the name with the caller's input and its own latches.
   // 42601 when the values do not match its parameters; 0A000 for a statement without text and
   // for transaction control, which the connection runs itself. A statement bound to values runs
   // in place of the prepared one.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::Execute; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }
   // The answer of the statement the chain of EXECUTEs leads to; true while there is none.
   bool canRunInSession(const Session& session) const override;
   // The plan of the statement the last execution ran, else of the bound one.
   std::string getPlanText() const override;

   // The prepared statement the name leads to, following prepared EXECUTEs: 26000 "prepared
   // statement '{0}' does not exist" for a missing name, 54001 for a chain that leads back to
   // a statement already passed.
   static PreparedStatement& resolve(const std::string& name, Session& session);
   // The prepared statement of that name, which an EXECUTE runs (a prepared EXECUTE runs its own
   // in turn): the errors of resolve, so that a chain that loops is refused before anything runs.
   static PreparedStatement& lookUp(const std::string& name, Session& session);
   const std::string& getName() const { return name; }
   size_t getParameterCount() const { return parameterCount; }
   bool isFromProtocol() const { return fromProtocol; }
   const std::string& getPortalName() const { return portalName; }
   // The statement the last execution ran; null before the first.
   const Statement* getExecuted() const { return executed.get(); }
   // The prepared statement compiled with this EXECUTE's parameter values, or compiled anew for this run, which it
   // runs in its place.
   void bindStatement(std::shared_ptr<Statement> statement) { bound = std::move(statement); }
   // The EXECUTE's values packed for a prepared statement that reads its parameters when it runs:
   // each execution hands them to it.
   void bindParameters(std::shared_ptr<const ParameterBlock> block) { parameters = std::move(block); }
   const Statement* getBound() const { return bound.get(); }

   private:
   std::string name;
   size_t parameterCount;
   bool fromProtocol;
   std::string portalName;
   std::shared_ptr<Statement> executed;
   std::shared_ptr<Statement> bound;
   std::shared_ptr<const ParameterBlock> parameters;
};

}
