// Casts of text columns into every type read by a text input, run as machine code from the first row on and on
// the VM, against PostgreSQL 15: the readers' calls take the statement's string allocator in machine code as they
// do on the VM; relation and type names read as their identifiers.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> castSchema = {
   "CREATE TABLE words (k integer, s text)",
   "INSERT INTO words VALUES (1, '12'), (2, ' -7 '), (3, NULL), (4, 'true'), (5, '2.5'), (6, 'x3')",
   "CREATE TABLE relations (k integer, n text)",
   "INSERT INTO relations VALUES (1, 'relations'), (2, 'public.relations'), (3, NULL), (4, 'pg_class'), (5, ' \"relations\" '), "
   "(6, 'integer'), (7, 'nosuch'), (8, 'words')",
};

const std::vector<std::string> textCasts = {
   "SELECT k, s::smallint, s::integer, s::bigint, s::double precision, s::numeric, s::numeric(10,2) FROM words WHERE k <= 3 ORDER BY k",
   "SELECT k, s::boolean FROM words WHERE k IN (3, 4) ORDER BY k",
   "SELECT k, s::numeric(4,1), s::real FROM words WHERE k IN (3, 5) ORDER BY k",
   "SELECT k FROM words WHERE k <= 2 AND s::integer > 0",
   "SELECT s::integer FROM words WHERE k = 6",
   "SELECT s::numeric FROM words WHERE k = 6",
   "SELECT s::boolean FROM words WHERE k = 6",
};

// Names of relations and types as a column holds them: the identifier of the object they name along the search
// path, NULL for NULL, 42P01 and 42704 for a name that names nothing.
const std::vector<std::string> objectNameCasts = {
   "SELECT k, n::regclass::text, n::regclass = 'relations'::regclass, n::regclass::oid = 'pg_class'::regclass::oid, "
   "n::regclass = 'words'::regclass FROM relations WHERE k <> 6 AND k <> 7 ORDER BY k",
   "SELECT k, n::regtype, n::regtype::oid FROM relations WHERE k IN (3, 6) ORDER BY k",
   "SELECT count(*) FROM relations WHERE n::regclass = 'words'::regclass AND k > 7",
   "SELECT n::regclass FROM relations WHERE k = 7",
   "SELECT n::regclass FROM relations WHERE k = 6",
   "SELECT n::regtype FROM relations WHERE k = 7",
};

struct TextCastQueries : SharedDifferentialServers<TextCastQueries> {
   static inline const std::vector<std::string> schema = castSchema;
};

TEST_F(TextCastQueries, TextColumnsBecomeValuesOfEveryType) { expectSameAnswers(textCasts); }

TEST_F(TextCastQueries, NamesInTextColumnsBecomeObjectIdentifiers) { expectSameAnswers(objectNameCasts); }

struct MachineCodeCastQueries : SharedDifferentialServers<MachineCodeCastQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = castSchema;
};

TEST_F(MachineCodeCastQueries, TextColumnsBecomeValuesOfEveryType) { expectSameAnswers(textCasts); }

TEST_F(MachineCodeCastQueries, NamesInTextColumnsBecomeObjectIdentifiers) { expectSameAnswers(objectNameCasts); }

}
}
