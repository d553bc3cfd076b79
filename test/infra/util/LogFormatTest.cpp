// Tests of the JSON and string log line formats.
#include "infra/util/LogFormat.hpp"

#include "infra/util/LogEntry.hpp"
#include "LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace norda;
using namespace norda::logging;

namespace {

// 100-ns ticks of a local wall-clock time plus milliseconds.
int64_t ticksOfLocalTime(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
   // A second has 10,000,000 ticks of 100 ns and a millisecond 10,000, so 89 ms add 890,000 ticks.
   return test::localSeconds(year, month, day, hour, minute, second) * 10000000 + milliseconds * 10000;
}

// Gives all tests the same time, process and thread, so the expected lines can be spelled out.
// Request and session identifiers keep their defaults, which are written as a dash, and tests
// change single fields after the call.
LogEntry makeEntry(Level level, std::string value) {
   LogEntry entry;
   entry.timestamp = ticksOfLocalTime(2021, 3, 4, 5, 6, 7, 89);
   entry.processId = 4242;
   entry.threadId = 0x1a3c;
   entry.level = level;
   entry.key = "log-open";
   entry.value = std::move(value);
   // Warnings and above ask for their context; tests that need another combination overwrite the
   // flag.
   entry.withContext = level > Level::info;
   return entry;
}

TEST(JSONFormatter, WritesTheMembersInOrder) {
   // The value is already JSON and goes into the line as it stands, with its backslashes still
   // escaped.
   auto entry = makeEntry(Level::info, R"({"path":"C:\\logs\\nordad.log"})");
   entry.sessionId = 17;
   EXPECT_EQ(JSONFormatter().format(entry),
      "{\"ts\":\"2021-03-04T05:06:07.089\",\"pid\":4242,\"tid\":\"1a3c\",\"sev\":\"info\",\"req\":\"-\",\"sess\":\"17\","
      "\"k\":\"log-open\",\"v\":{\"path\":\"C:\\\\logs\\\\nordad.log\"}}\n");
}

TEST(JSONFormatter, ContextOnlyWhenWantedAndNotEmpty) {
   struct Case {
      Level level;
      bool withContext;
      std::string context;
      bool expectCtx;
   };
   const Case cases[] = {{Level::info, false, R"({"user":"u"})", false}, {Level::warning, true, R"({"user":"u"})", true},
      {Level::warning, true, "", false}, {Level::info, true, R"({"user":"u"})", true}};
   for (auto& c : cases) {
      auto entry = makeEntry(c.level, "{}");
      entry.withContext = c.withContext;
      entry.context = c.context;
      entry.requestId = 5;
      auto line = JSONFormatter().format(entry);
      auto node = test::parseLine(line);
      EXPECT_EQ(node->tryFindChild("ctx") != nullptr, c.expectCtx) << line;
      if (c.expectCtx) {
         // Beyond its presence, the context must stand between the session and the key.
         EXPECT_NE(line.find(R"("sess":"-","ctx":{"user":"u"},"k":)"), std::string::npos) << line;
      }
   }
}

TEST(JSONFormatter, IdentifiersAreUnsignedDecimalOrDash) {
   auto entry = makeEntry(Level::info, "{}");
   // Only -1 means that there is no identifier. Other negative values are written as unsigned
   // 64-bit numbers, so -2 gives 2^64 - 2.
   entry.requestId = -2;
   entry.sessionId = -1;
   auto node = test::parseLine(JSONFormatter().format(entry));
   EXPECT_EQ(node->findChild("req").readString(), "18446744073709551614");
   EXPECT_EQ(node->findChild("sess").readString(), "-");
}

// Every entry has to stay on one line, so line feeds are removed while the indentation blanks
// remain. This doesn't change the data, as JSON allows raw line feeds only between tokens.
TEST(JSONFormatter, ValueLineFeedsAreDropped) {
   auto line = JSONFormatter().format(makeEntry(Level::info, "{\n  \"a\": 1,\n  \"b\": [2, 3]\n}"));
   EXPECT_NE(line.find(R"("v":{  "a": 1,  "b": [2, 3]})"), std::string::npos) << line;
   EXPECT_EQ(line.find('\n'), line.size() - 1);
}

// Uses std::string and not a character pointer, because one value contains a zero byte.
struct RepairCase {
   const char* name;
   std::string value;
   std::string expected;
};

class JSONFormatterRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(JSONFormatterRepair, InvalidUTF8BecomesReplacementCharacters) {
   auto line = JSONFormatter().format(makeEntry(Level::info, GetParam().value));
   auto start = line.find("\"v\":") + 4;
   // The start skips the four characters of "v": and the length leaves out the closing brace and
   // the line feed.
   EXPECT_EQ(line.substr(start, line.size() - start - 2), GetParam().expected);
   test::parseLine(line);
}

// One broken sequence yields one replacement character, whatever its length: the two bytes C0 AF
// and the three bytes ED A0 80 each give a single one. A valid byte after a broken lead is kept,
// as the bracket after C3. One literal is split before its b, which would otherwise be read as a
// further hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(Values, JSONFormatterRepair,
   testing::Values(RepairCase{"Valid", "{\"s\":\"\xC3\xA9\"}", "{\"s\":\"\xC3\xA9\"}"},
      RepairCase{"LoneLeadByte", "{\"s\":\"a\xC3\"}", "{\"s\":\"a\xEF\xBF\xBD\"}"},
      RepairCase{"NulByte", std::string("{\"s\":\"a\0b\"}", 11), "{\"s\":\"a\xEF\xBF\xBD" "b\"}"},
      RepairCase{"LeadFollowedByAscii", "{\"s\":\"\xC3(\"}", "{\"s\":\"\xEF\xBF\xBD(\"}"},
      RepairCase{"Overlong", "{\"s\":\"\xC0\xAF\"}", "{\"s\":\"\xEF\xBF\xBD\"}"},
      RepairCase{"Surrogate", "{\"s\":\"\xED\xA0\x80\"}", "{\"s\":\"\xEF\xBF\xBD\"}"},
      RepairCase{"StrayContinuation", "{\"s\":\"\x80x\"}", "{\"s\":\"\xEF\xBF\xBDx\"}"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(LogFormatters, MillisecondsArePaddedAndThreadIdIsHex) {
   struct Case {
      int milliseconds;
      const char* text;
   };
   for (auto c : {Case{5, "2021-03-04T05:06:07.005"}, Case{999, "2021-03-04T05:06:07.999"}, Case{0, "2021-03-04T05:06:07.000"}}) {
      auto entry = makeEntry(Level::fatal, "{}");
      entry.timestamp = ticksOfLocalTime(2021, 3, 4, 5, 6, 7, c.milliseconds);
      // 4096 is 1000 in hex, which would be mistaken for a decimal number if the base were wrong.
      entry.threadId = 4096;
      auto json = JSONFormatter().format(entry);
      EXPECT_NE(json.find(std::string("\"ts\":\"") + c.text + "\",\"pid\":4242,\"tid\":\"1000\",\"sev\":\"fatal\""), std::string::npos)
         << json;
      auto text = StringFormatter("nordad").format(entry);
      // Searching backwards from position 0 can only match at the start, so this checks the prefix
      // of the line.
      EXPECT_EQ(text.rfind(std::string(c.text) + " F nordad[4242:1000]: ", 0), 0u) << text;
   }
}

TEST(StringFormatter, WritesSessionKeyAndUnescapedValue) {
   auto entry = makeEntry(Level::info, R"({"path":"C:\\logs\\nordad.log"})");
   entry.sessionId = 17;
   // The string format undoes JSON escapes, so the doubled backslashes of the path become single
   // ones.
   EXPECT_EQ(StringFormatter("nordad").format(entry),
      "2021-03-04T05:06:07.089 I nordad[4242:1a3c]: session : 17 log-open : {\"path\":\"C:\\logs\\nordad.log\"}\n");
}

TEST(StringFormatter, NoSessionPartWithoutSession) {
   auto entry = makeEntry(Level::warning, "{}");
   // A request identifier is set but must not show up, since this format writes only the session.
   entry.requestId = 3;
   EXPECT_EQ(StringFormatter("svc").format(entry), "2021-03-04T05:06:07.089 W svc[4242:1a3c]: log-open : {}\n");
}

TEST(StringFormatter, EscapesAreUndoneWithoutControlCharacters) {
   auto entry = makeEntry(Level::info, R"({"m":"q\"b\\n\nr\rt\tb\bf\fc\u001f"}\)");
   auto line = StringFormatter("s").format(entry);
   // Skips the 11 characters of the key and its separator, which leaves the value and the final
   // line feed.
   auto value = line.substr(line.find("log-open : ") + 11);
   EXPECT_EQ(value, "{\"m\":\"q\"b\\n\nr\rt\tb\nf\nc\\u001f\"}\\\n");
}

}
