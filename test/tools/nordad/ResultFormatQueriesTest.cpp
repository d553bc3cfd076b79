// Result columns sent in the format the client binds each of them with (the extended protocol's result format
// codes, one per column, one for all, or none), on nordad and PostgreSQL 15 alike, with the generated code run
// on the virtual machine and as machine code; and the engine's own binary form, which PostgreSQL lacks.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"
#include "test/tools/nordad/RawSession.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

std::string cstring(const std::string& text) { return text + std::string(1, '\0'); }
std::string int16Bytes(uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

// Parse, Bind with the result format codes, Execute and Sync of the unnamed statement and portal.
std::string runWithFormats(const std::string& text, const std::vector<uint16_t>& codes) {
   std::string bind = cstring("") + cstring("") + int16Bytes(0) + int16Bytes(0) + int16Bytes(static_cast<uint16_t>(codes.size()));
   for (uint16_t code : codes) bind += int16Bytes(code);
   return frontend('P', cstring("") + cstring(text) + int16Bytes(0)) + frontend('B', bind) +
      frontend('E', cstring("") + int32Bytes(0)) + frontend('S', "");
}

template <class Code>
struct ResultFormatSchema {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE r (k integer, t text, b boolean, n bigint, d double precision)",
      "INSERT INTO r VALUES (1, 'one', true, 10000000000, 1.5), (2, '', false, -3, -0.25), (3, NULL, NULL, NULL, NULL)",
   };
   static inline const std::vector<std::string> serverArguments = Code::arguments();
};

template <class Code>
class ResultFormatQueries : public SharedDifferentialServers<ResultFormatSchema<Code>> {
   protected:
   using Servers = SharedDifferentialServers<ResultFormatSchema<Code>>;

   std::vector<Message> onNordad(const std::string& bytes) {
      RawSession session(Servers::nordad->listeningPort(), "harness", Servers::nordad->databasePath());
      EXPECT_TRUE(session.ready);
      return session.send(bytes);
   }
   std::vector<Message> onPostgres(const std::string& bytes) {
      RawSession session(Servers::postgres->port(), "postgres", "postgres");
      EXPECT_TRUE(session.ready);
      return session.send(bytes);
   }
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(ResultFormatQueries, CodeKinds);

TYPED_TEST(ResultFormatQueries, EachColumnGoesOutInItsBoundFormat) {
   const std::string text = "SELECT k, t, b, n, d FROM r ORDER BY k";
   const std::vector<uint16_t> formats[] = {{}, {0}, {1}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}, {1, 1, 0, 0, 1}};
   for (const std::vector<uint16_t>& codes : formats) {
      SCOPED_TRACE(testing::PrintToString(codes));
      std::string expected = shortAnswer(this->onPostgres(runWithFormats(text, codes)));
      EXPECT_NE(expected.find("C:SELECT 3"), std::string::npos) << expected;
      EXPECT_EQ(shortAnswer(this->onNordad(runWithFormats(text, codes))), expected);
   }
   // A code for a column that holds only NULL in the rows sent, and columns computed from each other.
   const std::string computed = "SELECT k * 2, t || 'x', NOT b FROM r WHERE k > 2 OR b ORDER BY 1";
   const std::vector<uint16_t> codes = {1, 0, 1};
   EXPECT_EQ(shortAnswer(this->onNordad(runWithFormats(computed, codes))), shortAnswer(this->onPostgres(runWithFormats(computed, codes))));
}

TYPED_TEST(ResultFormatQueries, TheEnginesBinaryFormIsTheValuesLittleEndianBytes) {
   // PostgreSQL has no format code 2; nordad sends an integer as its bytes in memory order.
   std::vector<Message> answer = this->onNordad(runWithFormats("SELECT k, n, t FROM r WHERE k < 3 ORDER BY k", {2, 2, 0}));
   ASSERT_EQ(summary(answer), (Summary{"1", "2", "D", "D", "C:SELECT 2", "Z:I"}));
   using Columns = std::vector<std::optional<std::string>>;
   EXPECT_EQ(columnsOf(answer[2]), (Columns{std::string("\1\0\0\0", 4), std::string("\0\xe4\x0b\x54\2\0\0\0", 8), "one"}));
   EXPECT_EQ(columnsOf(answer[3]), (Columns{std::string("\2\0\0\0", 4), std::string("\xfd\xff\xff\xff\xff\xff\xff\xff", 8), ""}));
}

}
}
