// Test support: DDL statements compiled from SQL text in the transaction of a database with a
// real catalog, run as their execution does, with their records kept for a replay.
#pragma once

#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlStatement.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/Thread.hpp"
#include "test/cts/compiler/DdlStatementTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda::test {

// The DDL statement the text compiles to in the transaction; errors propagate.
inline std::unique_ptr<Statement> compileDdl(Transaction& transaction, const std::string& text) {
   Thread::markStackBase();
   sqlparser::ParserArena arena;
   Compiler::parse(text, arena);
   Compiler compiler(&transaction, arena.getParseResult());
   CompilationOptions options(nullptr, 0);
   std::unique_ptr<Statement> compiled = compiler.compile(options);
   if (!dynamic_cast<DdlStatement*>(compiled.get())) throw std::logic_error("not a DDL statement: " + text);
   return compiled;
}

// A statement text and the error it must fail with.
struct Refusal {
   const char* text;
   const char* state;
   const char* message;
};

class DdlCompilerTest : public DdlReplayTest {
   protected:
   // The compiled statement becomes `compiled`; errors propagate.
   DdlStatement& compile(const std::string& text) {
      compiled = compileDdl(transaction, text);
      return static_cast<DdlStatement&>(*compiled);
   }
   // Compiles and runs the statement.
   void execute(const std::string& text) { run(compile(text)); }
   Failure failureOfCompiling(const std::string& text) {
      return failureOf([&] { compile(text); });
   }
   Failure failureOfExecuting(const std::string& text) {
      return failureOf([&] { execute(text); });
   }

   // Every text fails to compile with its error.
   void expectCompileRefusals(const std::vector<Refusal>& refusals) {
      for (const Refusal& refusal : refusals) {
         Failure failure = failureOfCompiling(refusal.text);
         EXPECT_EQ(failure.state, refusal.state) << refusal.text << ": " << failure.message;
         EXPECT_EQ(failure.message, refusal.message) << refusal.text;
      }
   }
   // The session acts as a new role of that name, which is no superuser and owns nothing.
   void actAsNewRole(const std::string& name) {
      run(*createRole(name));
      actAs(name);
   }
   // As SET ROLE would: the memberships are computed again for the role.
   void actAs(const std::string& name) {
      DatabaseAttachment* attached = session.findAttachmentByAlias("db");
      ASSERT_NE(attached, nullptr);
      attached->currentRoleId = static_cast<int32_t>(roleId(catalog(), name));
      attached->roleMemberships.clear();
   }

   std::unique_ptr<Statement> compiled;
};


}
