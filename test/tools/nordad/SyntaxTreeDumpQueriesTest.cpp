// korvane.dumpsqlast, the internal function that answers the syntax tree of an SQL text as compact json, on the VM
// and as machine code: NULL for a NULL text and for a text that does not parse; refused as disabled, whatever its
// arguments, unless its experimental feature is on. PostgreSQL has no such function: the rows are nordad's own.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE q (k integer, s text, c char(12))",
   "INSERT INTO q VALUES (1, 'SELECT 1', 'select x'), (2, 'SELECT FROM FROM', 'x y z'), (3, NULL, NULL), (4, '', 'select 1; x')",
};

const std::string selectOne = R"({"t":"Select","target":[{"t":"Target","value":{"t":"Literal","s":"Integer","value":"1"}}]})";

const std::vector<std::pair<std::string, std::string>> dumps = {
   // Columns of text and of character: a text that does not parse, the empty text and several statements are NULL.
   {"SELECT k, korvane.dumpsqlast(s), korvane.dumpsqlast(c), korvane.dumpsqlast(s) IS NULL FROM q ORDER BY k",
      "1|" + selectOne + R"(|{"t":"Select","target":[{"t":"Target","value":{"t":"ColumnRef","name":"x"}}]}|f)" "\n2|||t\n3|||t\n4|||t\n"},
   // A constant, with names, a quoted string and a condition; the answer is json.
   {"SELECT korvane.dumpsqlast('select a, ''x y'' from t where b = 2') ->> 'where'",
      R"({"t":"BinaryExpression","s":"Equals","left":{"t":"ColumnRef","name":"b"},"right":{"t":"Literal","s":"Integer","value":"2"}})" "\n"},
   {"SELECT korvane.dumpsqlast('select a, ''x y'' from t') -> 'target' -> 1 -> 'value'", R"({"t":"Literal","s":"String","value":"'x y'"})" "\n"},
   {"SELECT korvane.dumpsqlast(NULL) IS NULL, korvane.dumpsqlast('SELECT FROM') IS NULL", "t|t\n"},
   // Folded in conditions over the table as computed over its column.
   {"SELECT k FROM q WHERE korvane.dumpsqlast('SELECT 1')::text = korvane.dumpsqlast(s)::text ORDER BY k", "1\n"},
   {"SELECT k FROM q WHERE korvane.dumpsqlast('select a from t') ->> 't' = 'Select' AND korvane.dumpsqlast('SELECT FROM') IS NULL ORDER BY k",
      "1\n2\n3\n4\n"},
   // A LIMIT is computed when the statement is analysed.
   {"SELECT k FROM q ORDER BY k LIMIT CASE WHEN korvane.dumpsqlast('SELECT FROM') IS NULL THEN 1 ELSE 2 END", "1\n"},
};

const std::vector<std::string> enabled = {"--allow-experimental", "--experimental-korvane-dumpsqlast=true"};

void expectDumps(const std::vector<std::string>& arguments) {
   ServedNordad nordad(arguments);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), schema), "");
   for (const auto& [query, answer] : dumps) EXPECT_EQ(answerOf(nordad.connectionInfo(), {query}), answer) << query;
   // The argument must be a string.
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SELECT korvane.dumpsqlast(1)"}), "ERROR 42601");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SELECT korvane.dumpsqlast('a', 'b')"}), "ERROR 42601");
}

TEST(SyntaxTreeDumpQueries, TheTreeOfATextThatParsesNullOtherwise) { expectDumps(enabled); }

TEST(SyntaxTreeDumpQueries, MachineCodeDumpsAlike) {
   std::vector<std::string> arguments = enabled;
   arguments.push_back("--initial-compilation-mode=o");
   expectDumps(arguments);
}

TEST(SyntaxTreeDumpQueries, TheDisabledFunctionIsRefusedBeforeItsArgumentsAreCounted) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   for (const char* query : {"SELECT korvane.dumpsqlast('SELECT 1')", "SELECT korvane.dumpsqlast()", "SELECT korvane.dumpsqlast(1, 2, 3)"})
      EXPECT_EQ(answerOf(nordad.connectionInfo(), {query}), "ERROR 0A000") << query;
}

}
}
