// Tests of ALTER DATABASE ... SET encryption_key and VALIDATE DATABASE: only a superuser reaches
// the database registry, and the registry's answer decides the rest.
#include "rts/statement/DatabaseFileStatements.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace norda {
namespace {

struct Outcome {
   std::string state;
   std::string message;
};

// Secure memory for the keys comes with the process infrastructure.
class DatabaseFileStatementsTest : public testing::Test {
   protected:
   Outcome run(Statement& statement, bool superuser);

   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
};

Outcome DatabaseFileStatementsTest::run(Statement& statement, bool superuser) {
   Session session{globals, SessionId{7}};
   session.setAuthenticatedUser({"alice", 10, superuser});
   Transaction transaction(session);
   ExecutionInputInfo input;
   try {
      statement.execute(transaction, input);
   } catch (const RuntimeException& error) {
      return {toString(error.state), error.message.original()};
   }
   return {};
}

DatabaseId missingDatabase() { return DatabaseId("norda.db:sales", std::nullopt); }

TEST_F(DatabaseFileStatementsTest, OnlyASuperuserMayAlterOrValidateADatabase) {
   struct Case {
      std::function<std::unique_ptr<Statement>()> make;
      const char* message;
   };
   const Case cases[] = {
      {[] { return std::make_unique<AlterDatabase>(missingDatabase(), SecureCharVector("old"), SecureCharVector("new")); },
         "permission denied to alter database "},
      {[] { return std::make_unique<ValidateDatabase>(missingDatabase()); }, "permission denied to validate database "},
   };
   for (const Case& c : cases) {
      std::unique_ptr<Statement> statement = c.make();
      Outcome denied = run(*statement, false);
      EXPECT_EQ(denied.state, "42501");
      EXPECT_EQ(denied.message, c.message + missingDatabase().toString());
      // A superuser gets as far as the registry, which cannot resolve the file.
      Outcome asked = run(*statement, true);
      EXPECT_NE(asked.state, "42501") << asked.message;
      EXPECT_NE(asked.state, "") << asked.message;
   }
}

TEST_F(DatabaseFileStatementsTest, KindsAndLatches) {
   ValidateDatabase validate(missingDatabase());
   AlterDatabase alter(missingDatabase(), {}, SecureCharVector("new"));
   EXPECT_EQ(validate.getKindCode(), StatementKind::ValidateDatabase);
   EXPECT_EQ(alter.getKindCode(), StatementKind::AlterDatabase);
   EXPECT_EQ(validate.getLatchRequirements().mode, Statement::LatchMode::Shared);
   EXPECT_EQ(alter.getLatchRequirements().mode, Statement::LatchMode::Shared);
}

}
}
