// A cast or a comparison folded at compile time through the kernel catalog and the same operation run by generated
// code on a table's values give the same text or the same SQL state, for every pair of the common types and values
// at their edges, on the virtual machine and in machine code.
#include "ServedNordad.hpp"
#include "bench/tpch/SqlClient.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Each entry's type and literals are spliced into SQL as text, so quotes that a literal needs are
// part of the string. The entry's position in the list names its sample table and the literal's
// position is the row's k, which is how a folded statement and a generated one find the same
// value.
struct Source {
   std::string type;
   std::vector<std::string> literals;
};

// Literals valid in their type, chosen at the edges of the targets' ranges and rules.
const std::vector<Source> sources = {
   {"smallint", {"-32768", "0", "255"}},
   {"integer", {"-1", "32767", "100000", "2147483647"}},
   {"bigint", {"-9223372036854775808", "1234567890123456789", "4294967296"}},
   {"numeric(10,2)", {"32767.49", "32767.50", "-0.50", "12345678.99"}},
   {"double precision", {"'NaN'", "'Infinity'", "2.5", "-3.5", "1e300", "0.1"}},
   {"text", {"'42'", "' 7 '", "'abc'", "'1e400'", "''", "'32767.5'", "'t'", "'2020-01-02'", "'1 day'", "'{1,2}'", "'100e-2'"}},
   {"boolean", {"true", "false"}},
   {"date", {"'2020-02-29'", "'294276-12-31'", "'4713-01-01 BC'"}},
   {"timestamp", {"'2020-02-29 12:34:56.789'", "'294276-12-31 23:59:59'"}},
   {"interval", {"'1 day 25 hours'", "'-1 mon'"}},
   {"oid", {"0", "4294967295"}},
};

// The narrow targets force range and length handling: numeric(4,1) leaves three digits before the
// point, so 32767.49 does not fit. With 42 literals and 15 targets, 630 casts are compared.
const std::vector<std::string> targets = {"smallint", "integer", "bigint", "numeric(10,2)", "numeric(4,1)", "double precision", "text", "varchar(3)",
                                          "char(3)", "boolean", "date", "timestamp", "interval", "oid", "integer[]"};

// An error is reduced to its SQL state, so differences in message wording do not count. Otherwise
// each field is followed by a bar, as in "1|NULL|"; without an error the result must be present,
// as it is dereferenced.
std::string outcomeText(const norda::tpch::Outcome& outcome) {
   if (outcome.error) return "ERROR " + outcome.error->state;
   std::string text;
   for (const auto& row : outcome.result->rows)
      for (const auto& field : row) text += (field ? *field : "NULL") + "|";
   return text;
}

class FoldingAgreement {
   public:
   explicit FoldingAgreement(const std::vector<std::string>& arguments) : nordad(arguments) {}

   // Returns an empty string on success, else the first failure's message. It must succeed before
   // either expectation method runs, since the connection is null until then.
   std::string setUp() {
      if (!nordad.ready()) return nordad.failure();
      connection = std::make_unique<norda::tpch::SqlConnection>(nordad.connectionInfo());
      for (size_t s = 0; s < sources.size(); ++s) {
         // Numbered by position because a type such as numeric(10,2) is no table name; samples0
         // holds the smallint values.
         std::string table = "samples" + std::to_string(s);
         auto made = connection->run("CREATE TABLE " + table + " (k integer, v " + sources[s].type + ")");
         if (made.error) return made.error->message;
         for (size_t k = 0; k < sources[s].literals.size(); ++k) {
            auto inserted = connection->run("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " + sources[s].literals[k] + ")");
            if (inserted.error) return sources[s].literals[k] + ": " + inserted.error->message;
         }
      }
      return "";
   }

   void expectAgreement() {
      for (size_t s = 0; s < sources.size(); ++s)
         for (size_t k = 0; k < sources[s].literals.size(); ++k)
            for (const std::string& target : targets) {
               // The inner cast gives the bare literal its source type, so both statements convert
               // from the same type. For '42' to smallint, CAST(CAST('42' AS text) AS smallint) is
               // set against CAST(v AS smallint) on samples5 with k = 0.
               std::string folded = "SELECT CAST(CAST(" + sources[s].literals[k] + " AS " + sources[s].type + ") AS " + target + ")";
               std::string generated = "SELECT CAST(v AS " + target + ") FROM samples" + std::to_string(s) + " WHERE k = " + std::to_string(k);
               EXPECT_EQ(outcomeText(connection->run(folded, std::chrono::seconds(60))), outcomeText(connection->run(generated, std::chrono::seconds(60))))
                  << folded;
            }
   }

   // Takes ordered pairs, 42 by 42, because < and <= depend on which side a value stands.
   void expectComparisonsAgree() {
      for (size_t a = 0; a < sources.size(); ++a)
         for (size_t b = 0; b < sources.size(); ++b)
            for (size_t i = 0; i < sources[a].literals.size(); ++i)
               for (size_t j = 0; j < sources[b].literals.size(); ++j) {
                  std::string left = "CAST(" + sources[a].literals[i] + " AS " + sources[a].type + ")";
                  std::string right = "CAST(" + sources[b].literals[j] + " AS " + sources[b].type + ")";
                  std::string folded = "SELECT " + left + " = " + right + ", " + left + " < " + right + ", " + left + " <= " + right + ", " + left +
                                       " IS DISTINCT FROM " + right;
                  // The aliases let a table be joined with itself when a equals b, and the two k
                  // filters leave exactly one row.
                  std::string generated = "SELECT l.v = r.v, l.v < r.v, l.v <= r.v, l.v IS DISTINCT FROM r.v FROM samples" + std::to_string(a) +
                                          " l, samples" + std::to_string(b) + " r WHERE l.k = " + std::to_string(i) + " AND r.k = " + std::to_string(j);
                  // Runs before the folded statement because its outcome decides whether the pair
                  // is skipped. An error with another state is not skipped: folding must then fail
                  // with that same state.
                  std::string computed = outcomeText(connection->run(generated, std::chrono::seconds(60)));
                  // Pairs without comparison are refused at analysis; only the computed ones meet the kernels.
                  if (computed == "ERROR 42601" || computed == "ERROR 42883") continue;
                  EXPECT_EQ(outcomeText(connection->run(folded, std::chrono::seconds(60))), computed) << folded;
               }
   }

   private:
   ServedNordad nordad;
   // Declared after the server so that it is destroyed first, while the server object still
   // exists.
   std::unique_ptr<norda::tpch::SqlConnection> connection;
};

TEST(FoldingAgreesWithGeneratedCode, OnTheVirtualMachine) {
   FoldingAgreement agreement({});
   // A fatal assertion, as going on after a failed setup could use a null connection or missing
   // tables.
   ASSERT_EQ(agreement.setUp(), "");
   agreement.expectAgreement();
   agreement.expectComparisonsAgree();
}

TEST(FoldingAgreesWithGeneratedCode, InMachineCode) {
   // This argument is the only difference from the test above; the server and its sample tables
   // are made afresh.
   FoldingAgreement agreement({"--initial-compilation-mode=o"});
   ASSERT_EQ(agreement.setUp(), "");
   agreement.expectAgreement();
   agreement.expectComparisonsAgree();
}

}
}
