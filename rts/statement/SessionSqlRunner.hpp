// What saving and loading a session need of the compiler layer, which lies above the run time: running
// the session's own SQL texts and converting catalogs between their session and persisted forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norda {

class DatabaseCatalog;
class Transaction;

// The compiler layer installs its implementation at start-up.
class SessionSqlRunner {
   public:
   SessionSqlRunner() = default;
   SessionSqlRunner(const SessionSqlRunner&) = delete;
   SessionSqlRunner& operator=(const SessionSqlRunner&) = delete;
   virtual ~SessionSqlRunner() = default;

   // Runs every statement of the text in the transaction, committing after each; with
   // withResultConsumer the first statement gets a quiet result consumer whose output is unused.
   virtual void run(const std::string& text, Transaction& transaction, bool withResultConsumer) = 0;
   // Runs a query of one column and returns the text of its value in every row, in row order.
   virtual std::vector<std::string> query(const std::string& text, Transaction& transaction) = 0;
   // A session catalog becomes a persisted one owned by that role, its user namespace "public".
   virtual void convertToPersistedCatalog(DatabaseCatalog& catalog, std::string_view ownerRoleName,
      std::string_view userNamespaceName) = 0;
   // A loaded persisted catalog becomes a session one.
   virtual void convertToSessionCatalog(DatabaseCatalog& catalog) = 0;
   // Whether a table of exactly that name (compared byte for byte) is in the catalog.
   virtual bool hasTable(const DatabaseCatalog& catalog, std::string_view name) = 0;

   // Returns the runner it replaces; null uninstalls.
   static SessionSqlRunner* install(SessionSqlRunner* runner) noexcept;
   // XX000 while none is installed.
   static SessionSqlRunner& get();
};

}
