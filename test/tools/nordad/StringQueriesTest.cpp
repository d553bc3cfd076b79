// The character types over psql against a live server, each answer the rows PostgreSQL 15 gives: character(1),
// character(n), character varying(n) and text columns filled and read back (character(n) padded to its length),
// compared with each other and with literals in WHERE, ordered and grouped, and the casts of literals to the
// declared lengths; LIKE in its forms and the string functions over constants, and the errors they raise with
// their SQL states.
#include "test/tools/nordad/PsqlQueries.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

class StringQueries : public PsqlQueries {
   protected:
   void SetUp() override {
      start({"CREATE TABLE t (a char(1), b char(4), c varchar(10), d text)", "INSERT INTO t VALUES ('x', 'ab', 'abc', 'd')",
             "INSERT INTO t VALUES ('y', 'xy  ', 'q', 'zz'), (' ', '', 'abcdefghij', 'é'), (NULL, NULL, NULL, NULL)",
             "INSERT INTO t VALUES ('é', 'éé', 'ab ', 'ab')"});
   }

   // The queries' rows in the order given (each query orders them or has one row).
   void expectOrderedRows(const std::vector<Case>& cases) const {
      for (const Case& c : cases) {
         ProgramResult result = psql({c.query});
         EXPECT_EQ(result.exitCode, 0) << c.query << ": " << result.err;
         std::vector<std::string> rows;
         std::istringstream lines(result.out);
         for (std::string line; std::getline(lines, line);) rows.push_back(line);
         EXPECT_EQ(rows, c.rows) << c.query;
      }
   }

   // Each query fails with the SQL state and message.
   void expectErrors(const std::vector<std::pair<const char*, const char*>>& cases) const {
      for (const auto& [query, error] : cases) {
         ProgramResult result = psql({"\\set VERBOSITY verbose", query});
         EXPECT_NE(result.exitCode, 0) << query;
         EXPECT_NE(result.err.find(error), std::string::npos) << query << ": " << result.err;
      }
   }
};

TEST_F(StringQueries, ColumnsOfEveryCharacterTypeAreFilledAndRead) {
   expectOrderedRows({
      {"SELECT a, b, c, d FROM t ORDER BY c", {"é|éé  |ab |ab", "x|ab  |abc|d", " |    |abcdefghij|é", "y|xy  |q|zz", "|||"}},
      {"SELECT b FROM t WHERE a = 'y'", {"xy  "}},
      {"SELECT count(*) FROM t", {"5"}},
   });
}

TEST_F(StringQueries, ComparisonsOfTheCharacterTypes) {
   expectOrderedRows({
      // character(n) values compare without their padding, character(1) as its character.
      {"SELECT c FROM t WHERE b = 'ab'", {"abc"}},
      {"SELECT c FROM t WHERE b = 'ab  '", {"abc"}},
      {"SELECT c FROM t WHERE a = 'é' ORDER BY c", {"ab "}},
      {"SELECT c FROM t WHERE c < d ORDER BY c", {"abc", "abcdefghij", "q"}},
      {"SELECT c FROM t WHERE c >= 'abc' ORDER BY c", {"abc", "abcdefghij", "q"}},
      {"SELECT c FROM t WHERE a = b ORDER BY c", {"abcdefghij"}},
      {"SELECT c FROM t WHERE a > b ORDER BY c", {"abc", "q"}},
      {"SELECT c FROM t WHERE c <> 'q' ORDER BY c DESC", {"abcdefghij", "abc", "ab "}},
   });
}

TEST_F(StringQueries, OrderingAndGroupingByCharacterColumns) {
   expectOrderedRows({
      {"SELECT a FROM t ORDER BY a", {" ", "x", "y", "é", ""}},
      {"SELECT a FROM t ORDER BY a DESC NULLS LAST", {"é", "y", "x", " ", ""}},
      {"SELECT b, count(*) FROM t GROUP BY b ORDER BY b", {"    |1", "ab  |1", "xy  |1", "éé  |1", "|1"}},
   });
}

TEST_F(StringQueries, CastsOfLiteralsKeepTheDeclaredLength) {
   expectOrderedRows({
      {"SELECT 'abcdef'::varchar(3), 'abc'::char(5), 'é'::char(1), 'héllo'::char(2), 'ab  '::varchar(3)", {"abc|abc  |é|hé|ab "}},
   });
}

TEST_F(StringQueries, LikeInItsForms) {
   expectOrderedRows({
      {"SELECT 'abcXabc' LIKE '%abc', 'é' LIKE '_', '%' LIKE '%\\%', 'aXbXc' LIKE 'a%b%c', 'a1xyza2xyzb' LIKE '%a_xyzb%', 'ab' LIKE '__%__'",
       {"t|t|t|t|t|f"}},
      {"SELECT 'abc' NOT LIKE 'a%', 'STRASSE' ILIKE 'strasse', 'abc' ~~ 'a_c', 'abc' !~~* 'A%', 'a%b' LIKE 'a#%b' ESCAPE '#', NULL LIKE 'a' IS NULL",
       {"f|t|t|f|t|t"}},
   });
}

TEST_F(StringQueries, StringFunctionsOfConstants) {
   expectOrderedRows({
      {"SELECT upper('straße'), lower('ABc'), initcap('hello wORLD'), initcap('o''neil 3rd')", {"STRAßE|abc|Hello World|O'Neil 3rd"}},
      {"SELECT length('héllo'), octet_length('héllo'), bit_length('héllo'), ascii('€'), chr(233), to_hex(255), reverse('añb')",
       {"5|6|48|8364|é|ff|bña"}},
      {"SELECT strpos('abcb', 'b'), strpos('abcb', 'x'), substr('héllo', 0, 3), substr('héllo', 2), split_part('a,b,,c', ',', 4), "
       "split_part('a,b,,c', ',', 3) = ''",
       {"2|0|hé|éllo|c|t"}},
      {"SELECT left('abcde', -2), right('abcde', 2), repeat('ab', 3), replace('aaa', 'aa', 'b'), lpad('hi', 5, 'xy'), rpad('hi', 5, 'xy'), "
       "lpad('héllo', 2)",
       {"abc|de|ababab|ba|xyxhi|hixyx|hé"}},
      {"SELECT btrim('xxabcxx', 'x'), ltrim('  a'), rtrim('a  ') || '|', btrim('ééa', 'é')", {"abc|a|a||a"}},
   });
   expectErrors({
      {"SELECT chr(0)", "54000: The null (0) character is not permitted as an argument to `chr()`."},
      {"SELECT 'ab' LIKE 'a' ESCAPE 'xy'", "22025: escape string must be empty or one character"},
      {"SELECT substr('abc', 1, -1)", "22011: negative substring length not allowed"},
      {"SELECT split_part('a', ',', 0)", "22023: field position must be greater than zero"},
      {"SELECT repeat('x', 16777217)", "54S01: The repeat limit of 16 MB was exceeded."},
      {"SELECT lpad('', 1073741824, 'é')", "54S01: string value too large"},
   });
}

}
}
