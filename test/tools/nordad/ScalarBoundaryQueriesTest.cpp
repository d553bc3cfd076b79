// Scalar functions where their input meets a boundary of the result, on the VM and as machine code, against
// PostgreSQL 15: base64 text whose padded last group completes a line of 76 characters.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> boundarySchema = {
   "CREATE TABLE sizes (k integer, b bytea)",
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

struct ScalarBoundaryQueries : SharedDifferentialServers<ScalarBoundaryQueries> {
   static inline const std::vector<std::string> schema = boundarySchema;
};

struct MachineCodeScalarBoundaryQueries : SharedDifferentialServers<MachineCodeScalarBoundaryQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = boundarySchema;
};

TEST_F(ScalarBoundaryQueries, Base64EndsNoLineAfterThePaddedGroup) { expectSameAnswers(base64Lines); }
TEST_F(MachineCodeScalarBoundaryQueries, Base64EndsNoLineAfterThePaddedGroup) { expectSameAnswers(base64Lines); }

}
}
