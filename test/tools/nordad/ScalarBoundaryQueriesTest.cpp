// Scalar functions where their input meets a boundary of the result, on the VM and as machine code, against
// PostgreSQL 15: base64 text whose padded last group completes a line of 76 characters, and SUBSTRING by an SQL
// pattern whose pattern or escape is a bare NULL.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> boundarySchema = {
   "CREATE TABLE sizes (k integer, b bytea)",
   "CREATE TABLE words (k integer, w text)",
   "INSERT INTO words VALUES (1, 'hello'), (2, 'foobar'), (3, NULL), (4, '')",
   "INSERT INTO sizes SELECT g, decode(repeat('a1', g), 'hex') FROM generate_series(0, 120) g",
};

// A line feed follows every full line of 76 characters but never the padded last group, even where that group
// completes the line (56 or 113 bytes).
const std::vector<std::string> base64Lines = {
   "SELECT k, encode(b, 'base64') || '|', length(encode(b, 'base64')) FROM sizes WHERE k BETWEEN 53 AND 60 OR k BETWEEN 110 AND 115 ORDER BY k",
   "SELECT count(*) FROM sizes WHERE decode(encode(b, 'base64'), 'base64') = b",
   "SELECT k, encode(b, 'base64') LIKE E'%\\n' FROM sizes WHERE k % 19 IN (0, 18) ORDER BY k",
   "SELECT encode(decode(repeat('a1', 56), 'hex'), 'base64') || '|', encode(decode(repeat('a1', 113), 'hex'), 'base64') || '|'",
};

// A bare NULL as the pattern or the escape of SUBSTRING ... SIMILAR (or FROM ... FOR with a pattern) makes the
// result NULL, as it does for the other operands.
const std::vector<std::string> nullPatternParts = {
   "SELECT substring('foo' similar NULL escape '#') IS NULL, substring('foo' similar '#\"%#\"' escape NULL) IS NULL, "
   "substring(NULL similar NULL escape NULL) IS NULL",
   "SELECT substring('foobar' from '%#\"o_b#\"%' for NULL) IS NULL, substring('foobar' from NULL for '#') IS NULL, "
   "substring('foobar' from 2 for NULL) IS NULL",
   "SELECT k, substring(w similar '%#\"l_#\"%' escape '#'), substring(w similar NULL escape '#') IS NULL, "
   "substring(w from '%#\"o#\"%' for NULL) IS NULL, substring(w from 2 for NULL) IS NULL FROM words ORDER BY k",
   "SELECT substring('foobar' similar 'f#\"%#\"r' escape '#'), substring('foobar' from '%#\"o_b#\"%' for '#'), substring('hello' from 2 for 3)",
};

struct ScalarBoundaryQueries : SharedDifferentialServers<ScalarBoundaryQueries> {
   static inline const std::vector<std::string> schema = boundarySchema;
};

struct MachineCodeScalarBoundaryQueries : SharedDifferentialServers<MachineCodeScalarBoundaryQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = boundarySchema;
};

TEST_F(ScalarBoundaryQueries, Base64EndsNoLineAfterThePaddedGroup) { expectSameAnswers(base64Lines); }
TEST_F(MachineCodeScalarBoundaryQueries, Base64EndsNoLineAfterThePaddedGroup) { expectSameAnswers(base64Lines); }
TEST_F(ScalarBoundaryQueries, NullPatternsAndEscapesMakeTheSubstringNull) { expectSameAnswers(nullPatternParts); }
TEST_F(MachineCodeScalarBoundaryQueries, NullPatternsAndEscapesMakeTheSubstringNull) { expectSameAnswers(nullPatternParts); }

}
}
