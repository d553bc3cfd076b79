// CALL save_session_db(path) and CALL load_session_db(path, copy): a superuser saves the session's
// temporary database with the session's state into a database file, or makes such a file the
// session's temporary database again.
#pragma once

#include "rts/statement/Statement.hpp"

#include <string>
#include <utility>

namespace norda {

class SaveSessionDbStatement final : public Statement {
   public:
   explicit SaveSessionDbStatement(std::string path) : path(std::move(path)) {}

   // 42501 unless the session acts as a superuser; the path's own errors (mapping rules,
   // access lists); 25000 "Cannot save a session database from within a dirty transaction.".
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::Call; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   const std::string& getPath() const { return path; }

   private:
   std::string path;
};

class LoadSessionDbStatement final : public Statement {
   public:
   LoadSessionDbStatement(std::string path, bool copy) : path(std::move(path)), copy(copy) {}

   // The same checks as the save, with 25000 "Cannot load a session database from within a dirty
   // transaction.".
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::Call; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   const std::string& getPath() const { return path; }
   bool getCopy() const { return copy; }

   private:
   std::string path;
   bool copy;
};

}
