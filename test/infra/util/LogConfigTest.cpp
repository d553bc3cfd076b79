// Tests of the log configuration text: grammar, messages, rendering, listener identity and the setting.
#include "infra/util/LogConfig.hpp"

#include "infra/util/LocalizedString.hpp"

#include <gtest/gtest.h>

#include <any>
#include <ostream>
#include <string>
#include <vector>

using namespace norda;
using namespace norda::logging;
using Target = ListenerConfig::Target;
using Format = ListenerConfig::Format;

namespace {

constexpr uint32_t all = LevelFilter::allLevels;
// A level's numeric value is its bit position: trace is 0 and fatal is 4, so warning, error and
// fatal together give 4 + 8 + 16 = 28.
constexpr uint32_t bit(Level level) { return 1u << static_cast<unsigned>(level); }

// The text and its rendered form are kept apart because parsing drops blanks, repeated levels and
// trailing characters after the interval. The name becomes the gtest test name, so it has to be
// unique and may hold only letters, digits or underscores.
struct ValidCase {
   const char* name;
   const char* text;
   // The braces follow the field order of ListenerConfig: target, format, filter, name, rotation
   // interval.
   std::vector<ListenerConfig> expected;
   // The text form of the parsed configuration.
   const char* rendered;
};

// Cases print as their names, not as bytes.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

class ValidLogConfig : public testing::TestWithParam<ValidCase> {};

// Checks the parsed listeners, their text form, and that this text form parses to an equal
// configuration again. The last step keeps the rendering valid as input even where it differs from
// the original text, as with "cerr,json,", which is rendered as "cerr,json,none".
TEST_P(ValidLogConfig, ParsesAndRendersBack) {
   auto& c = GetParam();
   LogConfig config = parseLogConfig(c.text);
   EXPECT_EQ(config.listeners, c.expected);
   EXPECT_EQ(config.toString(), c.rendered);
   EXPECT_EQ(parseLogConfig(config.toString().c_str()), config);
}

// A file listener takes five fields and the other targets three, and the next listener starts
// right after them without a separator of its own. An empty filter accepts no level and is written
// as none, while all five levels in any order or repetition become all. The interval is read as
// leading white space, an optional sign and digits, and what follows is dropped: "12abc" gives 12,
// "-0" gives 0. Syslog entries get the name nordad although the text has none; it comes from the
// service name setting and is left out of the rendering.
INSTANTIATE_TEST_SUITE_P(Texts, ValidLogConfig,
   testing::Values(ValidCase{"Empty", "", {}, ""}, ValidCase{"Blanks", " \t ", {}, ""},
      ValidCase{"Default", "file,json,all,nordad,0", {{Target::file, Format::json, {all}, "nordad", 0}}, "file,json,all,nordad,0"},
      ValidCase{"CoutJson", "cout,json,all", {{Target::cout, Format::json, {all}, "", 0}}, "cout,json,all"},
      ValidCase{"TwoListeners", "file,json,all,nordad,0,cerr,string,warning|error|fatal",
         {{Target::file, Format::json, {all}, "nordad", 0},
            {Target::cerr, Format::string, {bit(Level::warning) | bit(Level::error) | bit(Level::fatal)}, "", 0}},
         "file,json,all,nordad,0,cerr,string,warning|error|fatal"},
      ValidCase{"BlanksAroundFields", " cout , json , all ", {{Target::cout, Format::json, {all}, "", 0}}, "cout,json,all"},
      ValidCase{"SomeLevels", "cout,string,info|error",
         {{Target::cout, Format::string, {bit(Level::info) | bit(Level::error)}, "", 0}}, "cout,string,info|error"},
      ValidCase{"AllFiveLevelsShowAsAll", "cerr,json,fatal|error|warning|info|trace|info",
         {{Target::cerr, Format::json, {all}, "", 0}}, "cerr,json,all"},
      ValidCase{"EmptyFilterShowsAsNone", "cerr,json,", {{Target::cerr, Format::json, {0}, "", 0}}, "cerr,json,none"},
      ValidCase{"Syslog", "syslog,json,error", {{Target::syslog, Format::json, {bit(Level::error)}, "nordad", 0}}, "syslog,json,error"},
      ValidCase{"DigitsBeforeGarbage", "file,json,all,x,12abc", {{Target::file, Format::json, {all}, "x", 12}}, "file,json,all,x,12"},
      ValidCase{"LargestInterval", "file,json,trace,x,+2147483647",
         {{Target::file, Format::json, {bit(Level::trace)}, "x", 2147483647}}, "file,json,trace,x,2147483647"},
      ValidCase{"IntervalWithUnitLetter", "file,json,all,x,10s", {{Target::file, Format::json, {all}, "x", 10}}, "file,json,all,x,10"},
      ValidCase{"IntervalAfterLineFeed", "file,json,all,x,\n7", {{Target::file, Format::json, {all}, "x", 7}}, "file,json,all,x,7"},
      ValidCase{"NegativeZeroInterval", "file,json,all,x,-0", {{Target::file, Format::json, {all}, "x", 0}}, "file,json,all,x,0"},
      ValidCase{"NoneFilter", "cout,string,none", {{Target::cout, Format::string, {0}, "", 0}}, "cout,string,none"},
      ValidCase{"FourListeners", "syslog,json,fatal,cout,string,trace,file,json,error,app,3600,cerr,json,all",
         {{Target::syslog, Format::json, {bit(Level::fatal)}, "nordad", 0},
            {Target::cout, Format::string, {bit(Level::trace)}, "", 0}, {Target::file, Format::json, {bit(Level::error)}, "app", 3600},
            {Target::cerr, Format::json, {all}, "", 0}},
         "syslog,json,fatal,cout,string,trace,file,json,error,app,3600,cerr,json,all"}),
   [](const auto& info) { return std::string(info.param.name); });

// The detail is only the middle line of the message. The first line is built from the text, and
// the last is the same for every case.
struct InvalidCase {
   const char* name;
   const char* text;
   const char* detail;
};

// Cases print as their names, not as bytes.
void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }

class InvalidLogConfig : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidLogConfig, ThrowsWithTheThreeLineMessage) {
   auto& c = GetParam();
   try {
      parseLogConfig(c.text);
      // Reached only if the parser accepts the text. An exception of another type isn't caught
      // here and fails the test through gtest.
      FAIL() << "no exception";
   } catch (const LogException& e) {
      std::string quotedText;
      // The message puts a backslash before each single quote of the input, so c'out appears as
      // c\'out. The rest is quoted as given, including outer blanks and tabs that the parser
      // itself skips.
      for (const char* p = c.text; *p; ++p) {
         if (*p == '\'') quotedText += '\\';
         quotedText += *p;
      }
      EXPECT_EQ(e.what(), "Malformed log configuration string '" + quotedText + "'\n" + c.detail +
                             "\nExpected format is '<target>,<format>,<filter>[,<filename>,<rotation interval>]'");
   }
}

// Fields are checked from left to right and the first error wins: "file,string" is refused for its
// format before the missing filter is noticed. A field that is absent is reported as missing, one
// that is there but blank as empty, so a trailing comma after a complete listener yields an empty
// target. Since syslog takes three fields, a file name after it is read as the next target.
// Intervals must lie between 0 and 2147483647; 2147483648 is refused and not wrapped. Words for
// targets, formats and levels are case-sensitive.
INSTANTIATE_TEST_SUITE_P(Texts, InvalidLogConfig,
   testing::Values(InvalidCase{"MissingInterval", "file,json,all,nordad", "Missing <rotation interval>"},
      InvalidCase{"EmptyInterval", "file,json,all,nordad,", "Empty <rotation interval>"},
      InvalidCase{"EmptyFilename", "file,json,all,,0", "Empty <filename>"},
      InvalidCase{"MissingFilename", "file,json,all", "Missing <filename>"},
      InvalidCase{"MissingFilter", "cout,json", "Missing <filter>"},
      InvalidCase{"MissingFormat", "cout", "Missing <format>"},
      InvalidCase{"EmptyFormat", "cout,,all", "Empty <format>"},
      InvalidCase{"StringToFile", "file,string,all,x,0", "'string' format only supports 'cout' and 'cerr' as target"},
      InvalidCase{"StringToSyslog", "syslog,string,all", "'string' format only supports 'cout' and 'cerr' as target"},
      InvalidCase{"DebugLevel", "cout,json,debug", "Invalid <filter> 'debug'"},
      InvalidCase{"EmptyLevelAfterBar", "cout,json,info|", "Invalid <filter> ''"},
      InvalidCase{"FilterInSecondGroup", "cout,json,all,cerr,json,info|debug", "Invalid <filter> 'debug'"},
      InvalidCase{"TrailingComma", "cout,json,all,", "Empty <target>"},
      InvalidCase{"UpperCaseTarget", "COUT,json,all", "Invalid <target> 'COUT'; expected {'file'|'syslog'|'cout'|'cerr'}"},
      InvalidCase{"QuoteInTarget", "c'out,json,all", "Invalid <target> 'c\\'out'; expected {'file'|'syslog'|'cout'|'cerr'}"},
      InvalidCase{"UnknownFormat", "cout,xml,all", "Invalid <format> 'xml''; expected {'string'|'json'}"},
      InvalidCase{"NegativeInterval", "file,json,all,x,-1", "Invalid <rotation interval> '-1'"},
      InvalidCase{"IntervalOutOfRange", "file,json,all,x,3000000000", "Invalid <rotation interval> '3000000000'"},
      InvalidCase{"IntervalWithoutDigits", "file,json,all,x,abc", "Invalid <rotation interval> 'abc'"},
      InvalidCase{"IntervalManyDigits", "file,json,all,x,99999999999999999999999", "Invalid <rotation interval> '99999999999999999999999'"},
      InvalidCase{"IntervalJustOutOfRange", "file,json,all,x,2147483648", "Invalid <rotation interval> '2147483648'"},
      InvalidCase{"SmallestIntInterval", "file,json,all,x,-2147483648", "Invalid <rotation interval> '-2147483648'"},
      InvalidCase{"NegativeFiveInterval", "file,json,all,x,-5", "Invalid <rotation interval> '-5'"},
      InvalidCase{"SignWithoutDigits", "file,json,all,x,+", "Invalid <rotation interval> '+'"},
      InvalidCase{"EmptyFirstTarget", ",json,all", "Empty <target>"},
      InvalidCase{"BlankFormat", "cout, \t,all", "Empty <format>"},
      InvalidCase{"StringToFileBeforeFilter", "file,string", "'string' format only supports 'cout' and 'cerr' as target"},
      InvalidCase{"UnknownLevelAmongKnown", "cerr,json,info|debug", "Invalid <filter> 'debug'"},
      InvalidCase{"FilterErrorQuotesWholeText", "cout,json,xyz,cerr,json,all", "Invalid <filter> 'xyz'"},
      InvalidCase{"UpperCaseLevel", "cout,json,Info", "Invalid <filter> 'Info'"},
      InvalidCase{"SyslogTakesNoFilename", "syslog,json,all,nordad,0", "Invalid <target> 'nordad'; expected {'file'|'syslog'|'cout'|'cerr'}"},
      InvalidCase{"TargetAfterFileEntry", "file,json,all,x,0,stdout,json,all",
         "Invalid <target> 'stdout'; expected {'file'|'syslog'|'cout'|'cerr'}"},
      InvalidCase{"QuoteInFilenameShownInText", "file,json,all,it's,x", "Invalid <rotation interval> 'x'"},
      InvalidCase{"UntrimmedTextInMessage", " cout,json\t", "Missing <filter>"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(LevelFilter, AcceptsOnlyItsLevelsAndRefusesLevelsBeyondFatal) {
   // Blanks around each piece are dropped, and the text form below is written without them.
   LevelFilter filter = parseLevelFilter(" warning | error ");
   EXPECT_FALSE(filterAccepts(filter, Level::info));
   EXPECT_TRUE(filterAccepts(filter, Level::warning));
   EXPECT_TRUE(filterAccepts(filter, Level::error));
   // The value 5 is one past fatal. It raises an exception instead of counting as not accepted, so
   // callers must pass a real level.
   EXPECT_THROW(filterAccepts(filter, static_cast<Level>(5)), std::out_of_range);
   EXPECT_EQ(levelFilterToString(filter), "warning|error");
}

TEST(LevelFilter, UnknownPieceThrowsWithThePieceAsText) {
   try {
      parseLevelFilter("info|verbose");
      FAIL() << "no exception";
   } catch (const LogException& e) {
      // The exception text is just the offending piece. In the errors of parseLogConfig() the same
      // piece appears inside the full three-line message.
      EXPECT_STREQ(e.what(), "verbose");
   }
}

TEST(LevelNames, WordsAndLetters) {
   const char* words[] = {"trace", "info", "warning", "error", "fatal"};
   const char letters[] = {'T', 'I', 'W', 'E', 'F'};
   // The arrays are indexed by the numeric value of the level, so they must follow the order of
   // the enum and hold levelCount entries each; a new level needs an entry in both.
   for (unsigned n = 0; n < levelCount; ++n) {
      EXPECT_STREQ(levelName(static_cast<Level>(n)), words[n]);
      EXPECT_EQ(levelLetter(static_cast<Level>(n)), letters[n]);
   }
}

// Two entries count as the same listener if target and name match; format, filter and rotation
// interval may differ. Console targets have an empty name, so the target alone decides there,
// while two file listeners with different names are distinct.
TEST(ListenerConfig, SameListenerComparesTargetAndNameOnly) {
   // Returns a copy of the first entry, because the configuration it comes from is a temporary
   // that ends with the statement. at() throws if the text yields no listener.
   auto first = [](const char* text) { return parseLogConfig(text).listeners.at(0); };
   EXPECT_TRUE(first("cout,json,all").sameListener(first("cout,string,error")));
   EXPECT_FALSE(first("cout,json,all").sameListener(first("cerr,json,all")));
   EXPECT_TRUE(first("syslog,json,all").sameListener(first("syslog,json,error")));
   EXPECT_TRUE(first("file,json,all,a,0").sameListener(first("file,json,error,a,60")));
   EXPECT_FALSE(first("file,json,all,a,0").sameListener(first("file,json,all,b,0")));
}

// Holds a listener directly instead of a text, so that the rendering can be checked apart from the
// parser.
struct RenderCase {
   const char* name;
   ListenerConfig listener;
   const char* rendered;
};

// Cases print as their names, not as bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderedListener : public testing::TestWithParam<RenderCase> {};

// The target decides which fields are written: name and interval appear for file only, even if
// other targets carry them, and a negative interval is written as it is. Levels come out in enum
// order, not in the order in which they were combined.
TEST_P(RenderedListener, WritesTargetFormatFilterAndFileFields) { EXPECT_EQ(GetParam().listener.toString(), GetParam().rendered); }

// Entries built in code can hold what the parser never produces; the text form still follows the target.
INSTANTIATE_TEST_SUITE_P(Entries, RenderedListener,
   testing::Values(RenderCase{"NegativeInterval", {Target::file, Format::json, {all}, "x", -5}, "file,json,all,x,-5"},
      RenderCase{"SyslogWithoutName", {Target::syslog, Format::json, {bit(Level::info)}, "svc", 0}, "syslog,json,info"},
      RenderCase{"CerrIgnoresNameAndInterval", {Target::cerr, Format::string, {0}, "n", 9}, "cerr,string,none"},
      RenderCase{"LevelsInLevelOrder", {Target::cout, Format::json, {bit(Level::fatal) | bit(Level::trace)}, "", 0},
         "cout,json,trace|fatal"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(LogConfigSetting, SyslogEntriesTakeTheServiceNameCurrentAtParseTime) {
   // Parsed before the service name changes, and must keep the old name afterwards, since the name
   // is copied into the entry during parsing.
   ListenerConfig before = parseLogConfig("syslog,json,all").listeners.at(0);
   // The std::string is spelled out because std::any keeps the exact type it is given; a bare
   // literal would be stored as a const char pointer.
   logServiceName.setAnyValue(std::any(std::string("warehouse")));
   LogConfig after = parseLogConfig("syslog,json,error,syslog,json,info");
   // The setting is shared by all tests of the program, so it is restored before the first
   // assertion. ASSERT_EQ leaves the function on failure and would otherwise leave the changed
   // name behind.
   logServiceName.resetToDefault();
   ASSERT_EQ(after.listeners.size(), 2u);
   EXPECT_EQ(before.name, "nordad");
   EXPECT_EQ(after.listeners[0].name, "warehouse");
   EXPECT_TRUE(after.listeners[0].sameListener(after.listeners[1]));
   EXPECT_FALSE(before.sameListener(after.listeners[1]));
   // The service name doesn't appear in the text form, so parsing this text under another service
   // name would yield different listeners.
   EXPECT_EQ(after.toString(), "syslog,json,error,syslog,json,info");
}

// Changing the default affects three things checked here: the parsed value, the setting's name and
// its JSON form, which is the configuration text as one quoted string.
TEST(LogConfigSetting, DefaultIsOneJSONFileListenerForAllLevels) {
   LogConfig expected{{{Target::file, Format::json, {all}, "nordad", 0}}};
   EXPECT_EQ(logConfig.getDefaultValue(), expected);
   EXPECT_EQ(logConfig.getName(), "log_config");
   EXPECT_EQ(logConfig.toJSON(), "\"file,json,all,nordad,0\"");
}

// The interpreter reports a malformed text as a failed result that carries the parser's full
// message, where parseLogConfig() itself throws. Callers therefore have to look at isSuccess()
// before they use the value.
TEST(LogConfigSetting, InterpreterTurnsParserErrorsIntoFailedResults) {
   auto& interpreter = logConfig.getInterpreter();
   auto good = interpreter.interpret("cerr,json,error");
   ASSERT_TRUE(good.isSuccess());
   EXPECT_EQ(good.value.toString(), "cerr,json,error");
   auto bad = interpreter.interpret("cerr,json");
   // Stops the test here if the result was a success, because the message is dereferenced next.
   ASSERT_FALSE(bad.isSuccess());
   EXPECT_STREQ(bad.message->original(), "Malformed log configuration string 'cerr,json'\nMissing <filter>\n"
                                         "Expected format is '<target>,<format>,<filter>[,<filename>,<rotation interval>]'");
}

TEST(LogConfigSetting, ListenerReceivesEveryNewValue) {
   // Declared before the listener, whose callback holds a reference to it, so that it is destroyed
   // after the listener.
   std::vector<std::string> seen;
   LogConfigSettingListener listener([&](LogConfig& config) { seen.push_back(config.toString()); });
   logConfig.registerListener(listener, SettingBase::SettingListener::InvocationTime::After);
   logConfig.setAnyValue(std::any(parseLogConfig("cout,json,error")));
   // Serves two ends: it puts the shared setting back for other tests, and it shows that a reset
   // notifies the listener just like a new value.
   logConfig.resetToDefault();
   // Ends the notifications before the callback's target goes out of scope.
   listener.unregister();
   EXPECT_EQ(seen, (std::vector<std::string>{"cout,json,error", "file,json,all,nordad,0"}));
}

}
