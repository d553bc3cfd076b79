// Test support: statements analysed in a transaction of a session whose database has a real
// catalog, with a role of its own for privilege checks.
#pragma once

#include "cts/semana/SemanticAnalysis.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Expression.hpp"
#include "infra/osdep/Thread.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/cts/semana/ParsedStatement.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace norda::test {

class CatalogAnalysisTest : public SchemaTest {
   protected:
   CatalogAnalysisTest() { Thread::markStackBase(); }

   // The analysed statement, or the error's state and message with its position.
   struct Outcome {
      SemanticAnalysis::AnalyzedStatement analyzed;
      std::string error;
      uint64_t position = 0;
   };
   Outcome analyze(const std::string& text) {
      // The stack depth is measured from here: the fixture's constructor may run deeper than the
      // test body.
      Thread::markStackBase();
      ParsedStatement parsed(text);
      Outcome outcome;
      try {
         SemanticAnalysis analysis(&transaction, {});
         outcome.analyzed = analysis.analyzeStatement(parsed.tree());
      } catch (const RuntimeException& error) {
         outcome.error = toString(error.state) + " " + error.message.original();
         outcome.position = error.position;
      }
      return outcome;
   }
   // The analysis of a statement that must succeed.
   Outcome analyzed(const std::string& text) {
      Outcome outcome = analyze(text);
      EXPECT_EQ(outcome.error, "") << text;
      return outcome;
   }
   // The types of the plan's result columns.
   static std::vector<Type> resultTypes(const Outcome& outcome) {
      std::vector<Type> result;
      for (const auto& output : outcome.analyzed.plan->getOutputs()) result.push_back(output->getType());
      return result;
   }
   // The plan root's input: the statement's operator tree. Without a plan the test fails through
   // the exception.
   static const algebra::Operator& treeOf(const Outcome& outcome) {
      if (!outcome.analyzed.plan) throw std::runtime_error("no plan: " + outcome.error);
      return *static_cast<const algebra::ExecutionTarget&>(*outcome.analyzed.plan).getInput();
   }
   // Makes a new role without superuser the session's current role; returns its id.
   SchemaObjectId actAsNewRole(const std::string& name) {
      RoleInfo info;
      SchemaObjectId role = ddl(transaction, [&] { return catalog().addRole(transaction, name, 1, info, {}, {}, {}).id; });
      DatabaseAttachment* attachment = session.findAttachmentByAlias("db");
      attachment->currentRoleId = static_cast<int32_t>(role);
      attachment->roleMemberships.clear();
      return role;
   }
   // The entry's grants become exactly these.
   static void setGrants(SchemaEntry& entry, std::vector<RolePermissions> grants) {
      entry.permissionsSet = true;
      entry.permissions = std::move(grants);
   }

   Transaction transaction{session};
};

}
