// Tests of query shapes: texts that differ in literals alone share one, any other difference (a name, an
// operator, a clause) gives another, and statements other than a plain SELECT have none; and the memory
// of short shapes, which a long or failed run empties of its shape.
#include "tools/nordad/ShortQueries.hpp"

#include "cts/compiler/Compiler.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace server {
namespace {

// Yields nullopt both when the parse leaves no result and when the parsed statement has no shape,
// so a text expected to have none should be valid SQL, or its check passes for the wrong reason.
std::optional<std::string> shapeOf(const std::string& text) {
   norda::Thread::markStackBase();
   // The parse result is reached through the arena, so the arena has to live until the shape is
   // computed; the returned string owns its characters and outlives it.
   norda::sqlparser::ParserArena arena;
   norda::Compiler::parse(text, arena);
   return arena.getParseResult() ? ShortQueries::shapeOf(*arena.getParseResult()) : std::nullopt;
}

struct ShapePair {
   const char* first;
   const char* second;
   bool shared;
};

TEST(ShortQueries, TextsThatDifferInLiteralsAloneShareTheirShape) {
   // A true pair varies only literal values, even in notation, as 1.5 against 1e3. A parameter is
   // no literal here: `id = 1` and `id = $1` must differ.
   const ShapePair pairs[] = {
      {"SELECT v FROM t WHERE id = 4242", "SELECT v FROM t WHERE id = 7", true},
      {"SELECT v FROM t WHERE s = 'a' AND d = date '2020-01-01'", "SELECT v FROM t WHERE s = 'it''s' AND d = date '2021-02-03'", true},
      {"SELECT v FROM t WHERE x = 1.5 OR id = -3", "SELECT v FROM t WHERE x = 1e3 OR id = -40", true},
      {"SELECT v FROM t WHERE id = 1", "SELECT w FROM t WHERE id = 1", false},
      {"SELECT v FROM t WHERE id = 1", "SELECT v FROM u WHERE id = 1", false},
      {"SELECT v FROM t WHERE id = 1", "SELECT v FROM t WHERE id < 1", false},
      {"SELECT v FROM t WHERE id = 1", "SELECT v FROM t WHERE id = 1 AND v = 2", false},
      {"SELECT v FROM t WHERE id = 1", "SELECT v FROM t WHERE id = $1", false},
   };
   for (const ShapePair& pair : pairs) {
      std::optional<std::string> first = shapeOf(pair.first), second = shapeOf(pair.second);
      // Both shapes must exist before they are dereferenced below; two empty optionals would also
      // compare equal.
      ASSERT_TRUE(first && second) << pair.first << " / " << pair.second;
      EXPECT_EQ(*first == *second, pair.shared) << pair.first << " / " << pair.second;
   }
}

TEST(ShortQueries, OnlyAPlainSelectHasAShape) {
   for (const char* text : {"SELECT v FROM t ORDER BY v", "SELECT v FROM t LIMIT 1", "SELECT v FROM t FOR UPDATE",
           "SELECT v INTO u FROM t", "SELECT 1 UNION SELECT 2", "INSERT INTO t VALUES (1)", "UPDATE t SET v = 1 WHERE id = 2",
           "DELETE FROM t WHERE id = 1", "CREATE TABLE u (a integer)", "EXPLAIN SELECT v FROM t"})
      EXPECT_FALSE(shapeOf(text)) << text;
   // DISTINCT, WHERE and GROUP BY keep the shape, unlike the ORDER BY, LIMIT, FOR UPDATE and INTO
   // above.
   EXPECT_TRUE(shapeOf("SELECT DISTINCT v FROM t WHERE id > 3 GROUP BY v"));
}

TEST(ShortQueries, ALongOrFailedRunForgetsItsShape) {
   ShortQueries queries;
   const std::string shape = *shapeOf("SELECT v FROM t WHERE id = 1"), other = *shapeOf("SELECT v FROM u WHERE id = 1");
   // A shape never noted counts as not short; a single note with true is enough to change that.
   EXPECT_FALSE(queries.isShort(shape));
   queries.note(shape, true);
   queries.note(other, true);
   EXPECT_TRUE(queries.isShort(shape));
   queries.note(shape, false);
   EXPECT_FALSE(queries.isShort(shape));
   // Forgetting one shape must leave the others remembered.
   EXPECT_TRUE(queries.isShort(other));
}

}
}
