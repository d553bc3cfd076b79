// Result columns sent in the format the client binds each of them with (the extended protocol's result format
// codes, one per column, one for all, or none), for columns of every kind of type and as a described portal
// names them, on nordad and PostgreSQL 15 alike, with the generated code run on the virtual machine and as
// machine code; and the engine's own binary form, which PostgreSQL lacks.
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

// The same with a Describe of the portal between the Bind and the Execute.
std::string describeAndRunWithFormats(const std::string& text, const std::vector<uint16_t>& codes) {
   std::string bind = cstring("") + cstring("") + int16Bytes(0) + int16Bytes(0) + int16Bytes(static_cast<uint16_t>(codes.size()));
   for (uint16_t code : codes) bind += int16Bytes(code);
   return frontend('P', cstring("") + cstring(text) + int16Bytes(0)) + frontend('B', bind) + frontend('D', "P" + cstring("")) +
      frontend('E', cstring("") + int32Bytes(0)) + frontend('S', "");
}

// Each field of the RowDescriptions of an answer as its type OID and format code ("1700:1").
std::string describedFormats(const std::vector<Message>& answer) {
   std::string fields;
   for (const Message& message : answer) {
      if (message.type != 'T') continue;
      const std::string& body = message.body;
      auto word = [&](size_t at, size_t width) {
         uint32_t value = 0;
         for (size_t i = 0; i < width && at + i < body.size(); ++i) value = value << 8 | static_cast<uint8_t>(body[at + i]);
         return value;
      };
      size_t at = 2;
      for (uint32_t field = 0, count = word(0, 2); field < count && at < body.size(); ++field) {
         at = body.find('\0', at);
         if (at == std::string::npos) return fields + " cut";
         // After the name: table OID (4), column number (2), type OID (4), size (2), modifier (4), format (2).
         fields += (field ? " " : "T ") + std::to_string(word(at + 7, 4)) + ":" + std::to_string(word(at + 17, 2));
         at += 19;
      }
      fields += "; ";
   }
   return fields;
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

// Columns of every kind of type, each in the format of its code: the described portal names the codes, and the
// values of the columns sent in binary are PostgreSQL's bytes. Intervals print in ISO 8601 on both.
TYPED_TEST(ResultFormatQueries, ColumnsOfEachTypeGoOutAndAreDescribedInTheirBoundFormat) {
   const std::string text = "SELECT k, d, '2024-02-29'::date, '13:14:15.5'::time, '0044-03-15 12:00 BC'::timestamp, '1 day -00:00:01'::interval, "
                            "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid, '{\"a\": 1}'::json, '\\x00ff'::bytea, ARRAY[k, k + 1], "
                            "1.25::numeric(10,2), 'ab'::char(4), 'NaN'::float8, '[0:1]={x,y}'::text[], n FROM r ORDER BY k";
   const std::vector<uint16_t> alternating = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, opposite = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
   const std::vector<uint16_t> formats[] = {{}, {0}, {1}, alternating, opposite};
   const std::string style = frontend('Q', cstring("SET IntervalStyle = 'iso_8601'"));
   for (const std::vector<uint16_t>& codes : formats) {
      SCOPED_TRACE(testing::PrintToString(codes));
      RawSession reference(this->Servers::postgres->port(), "postgres", "postgres"),
         tested(this->Servers::nordad->listeningPort(), "harness", this->Servers::nordad->databasePath());
      ASSERT_TRUE(reference.ready && tested.ready);
      ASSERT_EQ(summary(reference.send(style)).back(), "Z:I");
      ASSERT_EQ(summary(tested.send(style)).back(), "Z:I");
      std::vector<Message> expected = reference.send(describeAndRunWithFormats(text, codes)), answered = tested.send(describeAndRunWithFormats(text, codes));
      EXPECT_NE(shortAnswer(expected).find("C:SELECT 3"), std::string::npos) << shortAnswer(expected);
      EXPECT_EQ(describedFormats(answered), describedFormats(expected));
      EXPECT_EQ(shortAnswer(answered), shortAnswer(expected));
   }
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
