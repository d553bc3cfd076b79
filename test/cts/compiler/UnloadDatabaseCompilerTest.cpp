// Tests of describing UNLOAD DATABASE: the database named, how its unload treats other holders, and the forms refused.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/UnloadDatabaseDescription.hpp"

#include "cts/parser/ParseTree.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norda {
namespace {

// The description is returned after the arena with the parse tree is gone, so it has to own its
// strings. Errors of parsing and of describing both pass through to the caller.
UnloadDatabaseDescription describe(const std::string& text, const std::optional<std::string>& workspace = std::nullopt) {
   sqlparser::ParserArena arena;
   Compiler::parse(text, arena);
   return Compiler::describeUnloadDatabase(*arena.getParseResult(), workspace);
}

// Without a closing word the unload behaves as with FORCEFULLY and does not wait for holders;
// GRACEFULLY alone turns waiting on.
TEST(UnloadDatabaseDescription, NamesTheDatabaseAndWaitsForHoldersOnlyWhenGraceful) {
   struct Case {
      const char* text;
      bool waitForHolders;
   };
   for (const Case& c : {Case{"UNLOAD DATABASE \"/data/a.db\"", false}, Case{"UNLOAD DATABASE \"/data/a.db\" FORCEFULLY", false},
           Case{"UNLOAD DATABASE \"/data/a.db\" GRACEFULLY", true}}) {
      SCOPED_TRACE(c.text);
      UnloadDatabaseDescription description = describe(c.text);
      EXPECT_EQ(description.database, DatabaseId("/data/a.db", std::nullopt));
      EXPECT_FALSE(description.defragment);
      EXPECT_EQ(description.waitForHolders, c.waitForHolders);
   }
}

// LOCAL decides whether the workspace becomes part of the identifier. The second call passes "ws"
// too, yet its database must have no workspace.
TEST(UnloadDatabaseDescription, ALocalDatabaseIsTheWorkspacesAndOnlyTheLocalOne) {
   EXPECT_EQ(describe("UNLOAD LOCAL DATABASE a", "ws").database, DatabaseId("a", "ws"));
   EXPECT_EQ(describe("UNLOAD DATABASE a", "ws").database, DatabaseId("a", std::nullopt));
}

// Both texts parse and are refused while being described: defragmentation as not supported
// (0A000), and LOCAL because describe() passes no workspace by default, so there is none to put
// into the identifier.
TEST(UnloadDatabaseDescription, RefusesDefragmentationAndLocalDatabasesWithoutWorkspace) {
   struct Case {
      const char* text;
      const char* state;
   };
   for (const Case& c : {Case{"UNLOAD DATABASE a GRACEFULLY WITH DEFRAGMENTATION", "0A000"},
           Case{"UNLOAD LOCAL DATABASE a", "42P12"}}) {
      SCOPED_TRACE(c.text);
      try {
         describe(c.text);
         // Not fatal, so the loop still goes on to the next text.
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), c.state);
      }
   }
}

}
}
