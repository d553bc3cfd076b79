// Casts of text columns into every type read by a text input, run as machine code from the first row on,
// against PostgreSQL 15: the readers' calls take the statement's string allocator in machine code as they do
// on the VM.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct MachineCodeCastQueries : SharedDifferentialServers<MachineCodeCastQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE words (k integer, s text)",
      "INSERT INTO words VALUES (1, '12'), (2, ' -7 '), (3, NULL), (4, 'true'), (5, '2.5'), (6, 'x3')",
   };
};

TEST_F(MachineCodeCastQueries, TextColumnsBecomeValuesOfEveryType) {
   expectSameAnswers({
      "SELECT k, s::smallint, s::integer, s::bigint, s::double precision, s::numeric, s::numeric(10,2) FROM words WHERE k <= 3 ORDER BY k",
      "SELECT k, s::boolean FROM words WHERE k IN (3, 4) ORDER BY k",
      "SELECT k, s::numeric(4,1), s::real FROM words WHERE k IN (3, 5) ORDER BY k",
      "SELECT k FROM words WHERE k <= 2 AND s::integer > 0",
      "SELECT s::integer FROM words WHERE k = 6",
      "SELECT s::numeric FROM words WHERE k = 6",
      "SELECT s::boolean FROM words WHERE k = 6",
   });
}

}
}
