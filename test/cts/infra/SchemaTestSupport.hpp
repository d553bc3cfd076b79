// Test support: a persisted database whose catalog is a real Schema, attached to a session, and
// helpers that run catalog changes as DDL of a transaction and read failures.
#pragma once

#include "cts/infra/Schema.hpp"
#include "cts/infra/UDFFunctionCode.hpp"
#include "cts/infra/UDFLanguage.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norda::test {

struct Failure {
   std::string state;
   std::string message;
};

// A failure with the detail and the hint that go with its message.
struct ExplainedFailure {
   std::string state;
   std::string message;
   std::string detail;
   std::string hint;
};

inline ExplainedFailure explainedFailureOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& error) {
      return {toString(error.state), error.message.original(), error.detail.original(), error.hint.original()};
   }
   return {};
}

inline Failure failureOf(const std::function<void()>& action) {
   ExplainedFailure failure = explainedFailureOf(action);
   return {failure.state, failure.message};
}

// Installs a language under its id for the installation's lifetime.
class UDFLanguageInstallation {
   public:
   UDFLanguageInstallation(UDFLanguage::Id id, const UDFLanguage& language) : id(id), previous(UDFLanguage::install(id, &language)) {}
   ~UDFLanguageInstallation() { UDFLanguage::install(id, previous); }
   UDFLanguageInstallation(const UDFLanguageInstallation&) = delete;
   UDFLanguageInstallation& operator=(const UDFLanguageInstallation&) = delete;

   private:
   UDFLanguage::Id id;
   const UDFLanguage* previous;
};

// Compiles every body into a form without an inline expression, and allows loading: the catalog's
// tests add functions without the compilers of their languages.
class AcceptingUDFLanguage final : public UDFLanguage {
   class Code final : public UDFFunctionCode {
      const algebra::Expression* getInlineExpression() const noexcept override { return nullptr; }
   };

   public:
   std::unique_ptr<UDFFunctionCode> compile(Transaction&, const UDFFunctionInterface&,
      const std::vector<std::string>&) const override {
      return std::make_unique<Code>();
   }
   bool isSafe() const override { return true; }
};

// The environment's databases get Schema catalogs; the one database is attached as "db".
class SchemaTest : public testing::Test {
   protected:
   SchemaTest() {
      session.setAuthenticatedUser({"alice", 0, true});
      session.attachDatabase(DatabaseAttachment("db", *database, database->getCatalog()));
   }
   ~SchemaTest() override { database->getTransactionManager().clearTransactions(); }

   Schema& catalog() { return static_cast<Schema&>(database->getCatalog()); }
   // Runs change as one DDL statement of the transaction, which sees its result afterwards.
   template <typename Change>
   decltype(auto) ddl(Transaction& transaction, Change&& change) {
      transaction.beginDdl();
      struct End {
         Transaction& transaction;
         ~End() { transaction.endDdl(); }
      } end{transaction};
      return change();
   }
   SchemaObjectId addTable(Transaction& transaction, const std::string& name, std::vector<Column> columns = {},
      Relation::ConstraintSet constraints = {}, Dependencies dependencies = {}) {
      RelationOptions options;
      return ddl(transaction, [&] {
         return catalog().addRelation(transaction, Schema::userNamespaceId, name, 1, columns, constraints, false, options,
            dependencies);
      });
   }
   SchemaObjectId addView(Transaction& transaction, const std::string& name, Dependencies dependencies = {}) {
      return ddl(transaction, [&] {
         return catalog().addView(transaction, Schema::userNamespaceId, name, "SELECT 1", 1, {}, noSchemaObjectId,
            dependencies);
      });
   }

   AcceptingUDFLanguage anyLanguage;
   std::array<UDFLanguageInstallation, UDFLanguage::languageCount> languages{
      UDFLanguageInstallation{UDFLanguage::Id::Sql, anyLanguage}, UDFLanguageInstallation{UDFLanguage::Id::NordaScript, anyLanguage},
      UDFLanguageInstallation{UDFLanguage::Id::NordaC, anyLanguage}};
   TransactionEnvironment environment;
   bool installed = (Schema::installAsDatabaseCatalog(), true);
   TestGlobals globals{environment};
   std::unique_ptr<Database> database = environment.makeDatabase();
   Session session{globals, SessionId{7}};
};

}
