// Running SQL texts inside the server: every statement of a text parsed, compiled and executed in a
// transaction, which commits after each; and the runner of the SQL that saving and loading a session
// need, installed for the run time.
#pragma once

#include "rts/statement/SessionSqlRunner.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class Consumer;
class Transaction;

// Splits the text at its top-level semicolons with the SQL lexer and, statement by statement,
// parses, compiles and executes it in the transaction, then commits. The consumer (may be null)
// goes to the first statement; later ones run without one. The first error is thrown and the
// statements after it do not run.
void executeSqlText(std::string_view text, Transaction& transaction, std::unique_ptr<Consumer> consumer);
// One statement of text parsed, compiled and executed in the transaction, which it leaves uncommitted.
void executeSqlStatement(std::string_view text, Transaction& transaction, std::unique_ptr<Consumer> consumer);

// Installs itself as the session SQL runner while it lives and puts the previous one back.
class SessionSqlRunnerInstallation final : public SessionSqlRunner {
   public:
   SessionSqlRunnerInstallation();
   ~SessionSqlRunnerInstallation() override;

   void run(const std::string& text, Transaction& transaction, bool withResultConsumer) override;
   std::vector<std::string> query(const std::string& text, Transaction& transaction) override;
   void convertToPersistedCatalog(DatabaseCatalog& catalog, std::string_view ownerRoleName,
      std::string_view userNamespaceName) override;
   void convertToSessionCatalog(DatabaseCatalog& catalog) override;
   bool hasTable(const DatabaseCatalog& catalog, std::string_view name) override;

   private:
   SessionSqlRunner* previous;
};

}
