// Tests of ALTER DATABASE ... SET encryption_key, VALIDATE, CREATE and DROP DATABASE: only a
// superuser reaches the database registry, and the registry's answer decides the rest.
#include "rts/statement/DatabaseFileStatements.hpp"
#include "rts/statement/DatabaseStatements.hpp"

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

// Executes database statements for users with and without superuser rights and compares the
// SQLSTATE and message they end with. Each execution gets a session and transaction of its own,
// and a RuntimeException becomes an Outcome, while an empty Outcome means that nothing was raised.
// The permission tests keep factories in a table and build each statement just before running it.
// The last test executes nothing and only asks the statements for their kinds and latch modes.
struct Outcome {
   std::string state;
   std::string message;
};

// Secure memory for the keys comes with the process infrastructure.
class DatabaseFileStatementsTest : public testing::Test {
   protected:
   Outcome run(Statement& statement, bool superuser, bool restricted = false);

   // Declared before the globals, which are built from it. Both exist before a test body makes its
   // keys and are destroyed after them.
   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
};

// The statement stays with the caller and may be run again, since no session state carries over
// from one call to the next. Exceptions of other types are not caught and fail the test.
Outcome DatabaseFileStatementsTest::run(Statement& statement, bool superuser, bool restricted) {
   Session session{globals, SessionId{7}};
   session.setAuthenticatedUser({"alice", 10, superuser});
   // Set before the statement executes, because this parameter is what makes the session a
   // restricted one for the file extension check.
   if (restricted) session.setParameter("extract_api", {"on"});
   Transaction transaction(session);
   ExecutionInputInfo input;
   try {
      statement.execute(transaction, input);
   } catch (const RuntimeException& error) {
      return {toString(error.state), error.message.original()};
   }
   return {};
}

// Built anew on each call, so the expected messages can take their text from an equal id's
// toString.
DatabaseId missingDatabase() { return DatabaseId("norda.db:sales", std::nullopt); }

TEST_F(DatabaseFileStatementsTest, OnlyASuperuserMayAlterOrValidateADatabase) {
   struct Case {
      // A factory, because an array initialised from a braced list copies its elements and a
      // unique_ptr cannot be copied.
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
      // The message in the table ends with a space, as the id's text follows it directly.
      EXPECT_EQ(denied.message, c.message + missingDatabase().toString());
      // A superuser gets as far as the registry, which cannot resolve the file.
      Outcome asked = run(*statement, true);
      // Two checks are needed: a state other than 42501 shows that the permission check let the
      // superuser through, and a state that is not empty shows that the statement still failed.
      // Which error the registry gives is left open.
      EXPECT_NE(asked.state, "42501") << asked.message;
      EXPECT_NE(asked.state, "") << asked.message;
   }
}

TEST_F(DatabaseFileStatementsTest, OnlyASuperuserMayCreateOrDropADatabase) {
   const DatabaseId target("/data/new.norda", std::nullopt);
   struct Case {
      std::function<std::unique_ptr<Statement>()> make;
      std::string message;
   };
   // The first two factories capture target by reference, which works because they are called only
   // while this test runs. With a source database, the expected message names both ids.
   const Case cases[] = {
      {[&] { return std::make_unique<CreateDatabase>(DatabaseOptions(target), false); },
         "permission denied to create database " + target.toString()},
      {[&] {
          return std::make_unique<CreateDatabase>(DatabaseOptions(target), DatabaseSourceOptions(missingDatabase()), true);
       },
         "permission denied to create database " + target.toString() + " from database " + missingDatabase().toString()},
      {[] { return std::make_unique<DropDatabase>(missingDatabase(), true); },
         "permission denied to drop database " + missingDatabase().toString()},
   };
   for (const Case& c : cases) {
      std::unique_ptr<Statement> statement = c.make();
      Outcome denied = run(*statement, false);
      EXPECT_EQ(denied.state, "42501");
      EXPECT_EQ(denied.message, c.message);
   }
}

TEST_F(DatabaseFileStatementsTest, RestrictedSessionsCreateOnlyNordaFiles) {
   // The name must end in the extension, dot included: "/data/x.norda.bak" merely contains it, and
   // "/data/norda" lacks the dot.
   for (const char* name : {"/data/x.db", "/data/x.norda.bak", "/data/norda"}) {
      CreateDatabase create(DatabaseOptions(DatabaseId(name, std::nullopt)), false);
      // Run as a superuser, so that the refusal comes from the extension check and not from the
      // missing permission.
      Outcome refused = run(create, true, true);
      EXPECT_EQ(refused.state, "22023") << name;
      EXPECT_EQ(refused.message, "Norda files must use the file extension `.norda`") << name;
   }
   // The extension passes; the registry is asked next, and this test runs none.
   CreateDatabase create(DatabaseOptions(DatabaseId("/data/x.norda", std::nullopt)), false);
   EXPECT_NE(run(create, true, true).state, "22023");
}

TEST_F(DatabaseFileStatementsTest, KindsAndLatches) {
   ValidateDatabase validate(missingDatabase());
   AlterDatabase alter(missingDatabase(), {}, SecureCharVector("new"));
   EXPECT_EQ(validate.getKindCode(), StatementKind::ValidateDatabase);
   EXPECT_EQ(alter.getKindCode(), StatementKind::AlterDatabase);
   EXPECT_EQ(validate.getLatchRequirements().mode, Statement::LatchMode::Shared);
   EXPECT_EQ(alter.getLatchRequirements().mode, Statement::LatchMode::Shared);
   CreateDatabase create(DatabaseOptions(missingDatabase()), false);
   AttachDatabase attach(missingDatabase(), "a", DatabaseAttachOptions());
   DetachDatabase detach({"b", "a", "b"});
   DropDatabase drop(missingDatabase(), false);
   EXPECT_EQ(create.getKindCode(), StatementKind::CreateDatabase);
   EXPECT_EQ(attach.getKindCode(), StatementKind::AttachDatabase);
   EXPECT_EQ(detach.getKindCode(), StatementKind::DetachDatabase);
   EXPECT_EQ(drop.getKindCode(), StatementKind::DropDatabase);
   // The list's type is spelled out because the three pointers have different types, from which a
   // plain braced list could not deduce one.
   for (const Statement* unlatched : std::initializer_list<const Statement*>{&create, &attach, &detach})
      EXPECT_EQ(unlatched->getLatchRequirements().mode, Statement::LatchMode::Unlatched);
   // Dropping differs from creating here: it asks for the shared latch.
   EXPECT_EQ(drop.getLatchRequirements().mode, Statement::LatchMode::Shared);
   // Neither attaching nor detaching changes a catalog; they run in no DDL section.
   EXPECT_FALSE(changesCatalog(StatementKind::AttachDatabase));
   // The test of the kinds expects true for each code up to 35 except attaching and detaching, so
   // CreateDatabase must keep a code above 35 for both tests to hold.
   EXPECT_FALSE(changesCatalog(StatementKind::CreateDatabase));
}

}
}
