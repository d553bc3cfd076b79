// Tests of the command tag of every statement kind, EXECUTE chains included.
#include "tools/nordad/CommandTag.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace server {
namespace {

using norda::StatementKind;

// Passed as the resolver wherever no resolution may happen. ADD_FAILURE does not stop the test, so
// the returned Select only satisfies the return type and the caller's loop goes on.
norda::StatementKind unexpectedResolution() {
   ADD_FAILURE() << "a statement other than EXECUTE was resolved";
   return StatementKind::Select;
}

TEST(CommandTag, EveryStatementKindHasItsTag) {
   // The tag kind of each statement kind 0 to 75 by number; 58 (EXECUTE) is resolved instead.
   const int expected[norda::statementKindCount] = {
      3, 5, 6, 1, 2, 3, 4, 5, 6, 8,              // 0-9
      10, 16, 19, 22, 23, 24, 25, 26, 27, 28,    // 10-19
      29, 30, 35, 38, 39, 40, 41, 42, 43, 44,    // 20-29
      45, 46, 49, 55, 49, 55, 0, 9, 11, 12,      // 30-39
      15, 17, 18, 18, 20, 21, 58, 13, 14, 33,    // 40-49
      48, 51, 31, 32, 66, 34, 36, 37, -1, 47,    // 50-59
      50, 52, 53, 54, 54, 56, 56, 57, 58, 59,    // 60-69
      59, 59, 60, 61, 62, 67,                    // 70-75
   };
   // The array is sized by statementKindCount, so a kind added without an entry here is expected
   // to have tag 0.
   for (unsigned code = 0; code < norda::statementKindCount; ++code) {
      auto kind = static_cast<StatementKind>(code);
      // Resolving EXECUTE would call unexpectedResolution and fail, so its -1 entry is never
      // compared.
      if (kind == StatementKind::Execute) continue;
      EXPECT_EQ(static_cast<int>(getCommandTagKind(kind, unexpectedResolution)), expected[code]) << "kind " << code;
   }
}

TEST(CommandTag, ExecuteReportsTheTagOfTheStatementAtTheEndOfItsChain) {
   struct Case {
      // What the resolver returns call by call; the outer EXECUTE is not part of it.
      std::vector<StatementKind> chain;
      CommandTagKind tag;
   };
   const Case cases[] = {
      {{StatementKind::Insert}, CommandTagKind::Insert},
      {{StatementKind::Execute, StatementKind::Select}, CommandTagKind::Select},
      {{StatementKind::Execute, StatementKind::Execute, StatementKind::CreateTableSelect}, CommandTagKind::Select},
   };
   for (const auto& c : cases) {
      size_t next = 0;
      // For the third case the resolver yields Execute, Execute, CreateTableSelect, leaving next
      // at 3. One call too many makes at() throw; stopping early leaves next below the chain's
      // size.
      auto tag = getCommandTagKind(StatementKind::Execute, [&] { return c.chain.at(next++); });
      EXPECT_EQ(tag, c.tag);
      EXPECT_EQ(next, c.chain.size());
   }
}

TEST(CommandTag, AMissingPreparedStatementFailsTheTag) {
   try {
      // The lambda only throws, so without the explicit return type it would be deduced as void.
      // The resolver's error has to reach the caller with its SQLSTATE intact.
      getCommandTagKind(StatementKind::Execute, []() -> StatementKind {
         throw norda::RuntimeException(norda::makeSqlstate("26000"),
            norda::LocalizedString("norda/rts/statement/ExecuteStatement", "prepared statement '{0}' does not exist", "p"));
      });
      ADD_FAILURE() << "no error";
   } catch (const norda::RuntimeException& e) {
      EXPECT_EQ(e.state, norda::makeSqlstate("26000"));
   }
}

TEST(CommandTag, AKindOutsideTheTableIsAnInternalError) {
   try {
      // 76 is the first number past the table's last kind, 75, and has to move up when a kind is
      // added.
      getCommandTagKind(static_cast<StatementKind>(76), unexpectedResolution);
      ADD_FAILURE() << "no error";
   } catch (const norda::RuntimeException& e) {
      EXPECT_EQ(e.state, norda::makeSqlstate("XX000"));
      EXPECT_STREQ(e.message.original(), "unknown statement kind 76");
   }
}

}
}
