// Tests of the PostgreSQL-compatible parameter table: lookups by name and alias, representative
// rows, and the invariants the session's SET, SHOW and RESET rely on.
#include "rts/runtime/session/PostgresParameter.hpp"

#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "infra/util/StringHelpers.hpp"
#include "rts/runtime/session/FormatCode.hpp"
#include "rts/runtime/session/PasswordEncryption.hpp"
#include "rts/runtime/session/SessionSettingInterpreters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <locale>
#include <set>
#include <string>
#include <vector>

namespace norda {
namespace {

using Kind = PostgresParameterKind;
using Flags = PostgresParameterFlags;

// Checks one static table through three views of the same row objects: the lookup function, the
// array and the index map. Some tests compare chosen rows field by field, others walk the whole
// array and count kinds, flags and aliases, so adding, removing or moving a row changes exact
// numbers in several tests at once. Default values are fed to parsers of their kinds. The settings
// defined here are not rows; they differ in their Public and Session options, and the last test
// finds them by name alone.
Setting<int> publicSessionSetting(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
   "test_parameter_public_session", "A public session-scoped test setting.", 1);
// Lacks the Session option, so being public is not enough for it to count as a session parameter.
Setting<int> publicGlobalSetting(SettingOptions::Public | SettingOptions::Mutable, "test_parameter_public_global",
   "A public global test setting.", 2);
// The opposite case: bound to the session but not public, and therefore also rejected by the last
// test.
Setting<int> privateSessionSetting(SettingOptions::Session | SettingOptions::Mutable, "test_parameter_private_session",
   "A session-scoped test setting that is not public.", 3);

// An alias must lead to the row that carries the canonical name, so the returned row's own name is
// compared and not the spelling asked for: both TimeZone and TIME_Zone end at time_zone.
TEST(PostgresParameter, FindsRowsByNameOrAliasInAnyAsciiCase) {
   const std::pair<const char*, const char*> cases[] = {
      {"time_zone", "time_zone"},
      {"TIME_Zone", "time_zone"},
      {"TimeZone", "time_zone"},
      {"timezone", "time_zone"},
      {"tImEzOnE", "time_zone"},
      {"IntervalStyle", "interval_style"},
      {"intervalstyle", "interval_style"},
      {"TwoDigitYearThreshold", "two_digit_year_threshold"},
      {"twodigityearthreshold", "two_digit_year_threshold"},
      {"DateStyle", "date_style"},
      {"DATESTYLE", "date_style"},
      {"Date_Style", "date_style"},
      {"Search_Path", "search_path"},
      {"client_info", "client_info"},
   };
   for (auto [asked, found] : cases) {
      const PostgresParameter* row = findPostgresParameter(asked);
      // An assertion that ends the test, because the next check dereferences the row.
      ASSERT_NE(row, nullptr) << asked;
      EXPECT_STREQ(row->name, found) << asked;
   }
}

// Apart from ASCII case the match is exact: no trimming, no space in place of an underscore, no
// prefix match and no qualifier. A setting that is a session parameter is still not a row of this
// table.
TEST(PostgresParameter, UnknownNamesFindNothing) {
   // The first two differ from krb_caseins_users and integer_datetimes only in a non-ASCII letter
   // whose Unicode lower case is the ASCII one (KELVIN SIGN, CAPITAL I WITH DOT ABOVE).
   for (const char* name : {"\xE2\x84\xAArb_caseins_users", "\xC4\xB0nteger_datetimes", "no_such_parameter", "",
           "time zone", "time_zone ", "date_style_", "global.date_style", "test_parameter_public_session"})
      EXPECT_EQ(findPostgresParameter(name), nullptr) << name;
   // The explicit length of 6 keeps the zero byte and the x in the name. A lookup that treated the
   // name as a C string would see just "port".
   EXPECT_EQ(findPostgresParameter(std::string_view("port\0x", 6)), nullptr);
}

struct RowCase {
   const char* name;
   // Null demands that the row has no alias. Otherwise the spelling must match exactly, capitals
   // included, although lookup ignores case.
   const char* alias;
   // A list, because search_path holds two separate elements. "ISO, MDY" is by contrast a single
   // string with a comma in it.
   std::vector<std::string> defaultValues;
   Kind kind;
   // Compared as a whole, so a flag the row has in addition fails the case just like a missing
   // one.
   uint32_t flags;
   bool emptyDescription = false;
};

TEST(PostgresParameter, RowsHoldTheirDefaultsKindsAndFlags) {
   const RowCase cases[] = {
      {"active_protocol_version", nullptr, {"0"}, Kind::ActiveProtocolVersion, Flags::Hidden | Flags::KeepOnResetAll},
      {"allow_system_table_mods", nullptr, {"off"}, Kind::Fixed, 0},
      {"application_name", nullptr, {""}, Kind::ApplicationName, 0},
      {"client_min_messages", nullptr, {"notice"}, Kind::Stored, 0},
      {"date_style", "DateStyle", {"ISO, MDY"}, Kind::DateStyle, 0},
      {"default_transaction_isolation", nullptr, {"repeatable read"}, Kind::TransactionIsolation, 0},
      {"transaction_isolation", nullptr, {"repeatable read"}, Kind::TransactionIsolation, Flags::KeepOnResetAll},
      {"default_transaction_read_only", nullptr, {"off"}, Kind::DefaultTransactionReadOnly, 0},
      {"transaction_read_only", nullptr, {"off"}, Kind::TransactionReadOnly, Flags::KeepOnResetAll},
      {"statement_timeout", nullptr, {"0"}, Kind::StatementTimeout, 0},
      {"extra_float_digits", nullptr, {"1"}, Kind::ExtraFloatDigits, 0},
      {"two_digit_year_threshold", "TwoDigitYearThreshold", {"70"}, Kind::TwoDigitYearThreshold, 0},
      {"log_line_prefix", nullptr, {"%t [%p-%l] %q%u@%d"}, Kind::Fixed, 0},
      {"max_identifier_length", nullptr, {""}, Kind::MaxIdentifierLength, 0},
      {"password_encryption", nullptr, {"on"}, Kind::PasswordEncryption, 0},
      {"result_format_code", nullptr, {"Text"}, Kind::ResultFormatCode, 0},
      {"schema_search_path", nullptr, {"$single"}, Kind::SchemaSearchPath, 0},
      {"search_path", nullptr, {"$user", "public"}, Kind::SearchPath, 0},
      {"server_version", nullptr, {"9.1.0"}, Kind::Fixed, 0},
      {"service_config", nullptr, {""}, Kind::ServiceConfig, Flags::KeepOnResetAll},
      {"session_identifier", nullptr, {""}, Kind::SessionIdentifier, Flags::Hidden | Flags::KeepOnResetAll},
      {"time_zone", "TimeZone", {"localtime"}, Kind::TimeZone, 0},
      {"workspace", nullptr, {""}, Kind::Workspace, Flags::KeepOnResetAll},
      {"norda_log_scope_start", nullptr, {""}, Kind::LogScopeStart, Flags::Hidden | Flags::KeepOnResetAll},
      {"role", nullptr, {""}, Kind::Role, Flags::Hidden, true},
      {"session_authorization", nullptr, {""}, Kind::SessionAuthorization, Flags::Hidden, true},
      {"extract_api", nullptr, {"off"}, Kind::QuelvarApi, Flags::Hidden | Flags::KeepOnResetAll},
      {"client_info", nullptr, {""}, Kind::ClientInfo, Flags::Hidden | Flags::KeepOnResetAll},
   };
   for (const RowCase& c : cases) {
      const PostgresParameter* row = findPostgresParameter(c.name);
      ASSERT_NE(row, nullptr) << c.name;
      EXPECT_STREQ(row->name, c.name);
      if (c.alias)
         EXPECT_STREQ(row->alias, c.alias) << c.name;
      else
         EXPECT_EQ(row->alias, nullptr) << c.name;
      // Compares the number, order and text of the elements, so "$user, public" joined into one
      // string would not equal the two elements expected for search_path.
      EXPECT_EQ(row->defaultValues, c.defaultValues) << c.name;
      EXPECT_EQ(row->kind, c.kind) << c.name;
      EXPECT_EQ(row->flags, c.flags) << c.name;
      EXPECT_EQ(row->description.empty(), c.emptyDescription) << c.name;
   }
   EXPECT_STREQ(findPostgresParameter("date_style")->description.original(),
      "Sets the display format for date and time values.");
}

// Code that lists the table shows rows in array order, so the order itself is tested, including
// the places where it departs from the alphabet.
TEST(PostgresParameter, TableIsInListingOrder) {
   // Must hold before the rest runs, since the loops below compute indexes from the size.
   ASSERT_EQ(postgresParameters.size(), 244u);
   EXPECT_STREQ(postgresParameters.front().name, "active_protocol_version");
   // The subtraction gives an index only because lookup returns pointers into the array itself. It
   // has no meaning for a name that is not found, so use it just for existing rows.
   auto position = [](const char* name) { return findPostgresParameter(name) - postgresParameters.data(); };
   // A deliberate exception to the alphabet: this row follows interval_style instead of standing
   // among the names with t. In the same way lc_all comes after lc_time.
   EXPECT_EQ(position("two_digit_year_threshold"), position("interval_style") + 1);
   EXPECT_EQ(position("lc_all"), position("lc_time") + 1);
   const char* lastRows[] = {"norda_log_scope_start", "external_client_context", "role", "session_authorization",
      "extract_api", "user_agent", "client_info"};
   // With 244 rows and 7 names the indexes run from 237 to 243, the end of the array.
   for (size_t i = 0; i < std::size(lastRows); ++i)
      EXPECT_STREQ(postgresParameters[postgresParameters.size() - std::size(lastRows) + i].name, lastRows[i]);
   // Apart from those rows the names are sorted.
   std::vector<std::string> others;
   // Written as a sum so that nothing unsigned can wrap below zero. It visits indexes 0 to 236,
   // and the three names skipped below leave 234 to be sorted.
   for (size_t i = 0; i + std::size(lastRows) < postgresParameters.size(); ++i) {
      // A std::string makes the comparisons below and the sort check look at the text and not at
      // pointers.
      std::string name = postgresParameters[i].name;
      if (name != "two_digit_year_threshold" && name != "lc_time" && name != "lc_all") others.push_back(name);
   }
   EXPECT_TRUE(std::is_sorted(others.begin(), others.end()));
}

// Names and lower-cased aliases share one key set, so an alias that collides with another row's
// name is caught as well as a repeated name.
TEST(PostgresParameter, NamesAndAliasesAreUniqueKeysOfTheIndex) {
   std::set<std::string> keys;
   size_t aliases = 0;
   // The rows must be taken by reference: the index is checked against their addresses, which a
   // copy would not have.
   for (const PostgresParameter& row : postgresParameters) {
      std::string name = row.name;
      EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << name;
      EXPECT_TRUE(keys.insert(name).second) << name;
      EXPECT_EQ(postgresParameterIndex.at(name), &row) << name;
      if (row.alias) {
         ++aliases;
         // Index keys are lower case, whereas the table keeps the alias in its display spelling.
         std::string alias = toLower(row.alias);
         EXPECT_TRUE(keys.insert(alias).second) << alias;
         EXPECT_EQ(postgresParameterIndex.at(alias), &row) << alias;
      }
   }
   EXPECT_EQ(aliases, 4u);
   // Every key was found above, so equal sizes prove that the index holds no extra ones: 244 names
   // and 4 aliases make 248.
   EXPECT_EQ(postgresParameterIndex.size(), keys.size());
}

TEST(PostgresParameter, FixedRowsAreFixedAndEveryOtherKindIsBoundOnce) {
   // One counter for each numeric kind from 0 to 36. A new kind needs a larger vector and a higher
   // bound below.
   std::vector<int> rowsOfKind(37);
   for (const PostgresParameter& row : postgresParameters) {
      // Stops the test before a larger value could index past the end of the counters.
      ASSERT_LE(static_cast<uint32_t>(row.kind), 36u) << row.name;
      ++rowsOfKind[static_cast<uint32_t>(row.kind)];
      // Clears the two known flags; a bit that remains is one this test does not know.
      EXPECT_EQ(row.flags & ~uint32_t(Flags::KeepOnResetAll | Flags::Hidden), 0u) << row.name;
      if (row.kind == Kind::Fixed) {
         EXPECT_EQ(row.flags, 0u) << row.name;
         EXPECT_EQ(row.alias, nullptr) << row.name;
      }
      // Only role and session_authorization go without a description.
      EXPECT_EQ(row.description.empty(), row.kind == Kind::Role || row.kind == Kind::SessionAuthorization) << row.name;
      EXPECT_EQ(row.defaultValues.size(), row.kind == Kind::SearchPath ? 2u : 1u) << row.name;
   }
   // The counts add up to the table size: 205 and 3 for the first two kinds, then 35 kinds with
   // one row each and one more for the shared kind, which makes 244.
   EXPECT_EQ(rowsOfKind[0], 205);
   EXPECT_EQ(rowsOfKind[1], 3);
   // default_transaction_isolation and transaction_isolation share theirs.
   for (size_t kind = 2; kind < rowsOfKind.size(); ++kind)
      EXPECT_EQ(rowsOfKind[kind], kind == static_cast<size_t>(Kind::TransactionIsolation) ? 2 : 1) << kind;
}

TEST(PostgresParameter, ListingLeavesOutTheHiddenRows) {
   std::vector<std::string> hidden;
   size_t listed = 0;
   for (const PostgresParameter& row : postgresParameters) {
      if (row.flags & Flags::Hidden)
         hidden.push_back(row.name);
      else
         ++listed;
   }
   EXPECT_EQ(listed, 236u);
   // The names are collected in table order, so this comparison depends on the positions of the
   // hidden rows too. Together with the 236 listed rows these 8 make up all 244.
   EXPECT_EQ(hidden, (std::vector<std::string>{"active_protocol_version", "session_identifier", "norda_log_scope_start",
                        "role", "session_authorization", "extract_api", "user_agent", "client_info"}));
}

// Leaves the decision to the interpreter that boolean settings use, so the test keeps no list of
// accepted spellings of its own.
bool isBool(const std::string& text) { return SettingInterpreter<bool>().interpret(text.c_str()).isSuccess(); }

TEST(PostgresParameter, DefaultsAreValidValuesOfTheirKinds) {
   const std::pair<const char*, std::function<bool(const std::string&)>> cases[] = {
      {"bytea_output", [](const std::string& v) { return v == "hex" || v == "escape"; }},
      {"client_encoding", [](const std::string& v) { return v == "UTF8"; }},
      {"interval_style",
         [](const std::string& v) {
            return v == "sql_standard" || v == "postgres" || v == "postgres_verbose" || v == "iso_8601";
         }},
      {"date_style",
         [](const std::string& v) {
            // Unset until parseDateOrder succeeds. The chain of && reads it only after that, and
            // it also keeps substr(5), which leaves "MDY", behind the prefix check.
            std::time_base::dateorder order;
            return v.starts_with("ISO, ") && parseDateOrder(v.substr(5), order) && order == std::time_base::mdy;
         }},
      {"extra_float_digits",
         [](const std::string& v) { return ExtraFloatDigitSettingInterpreter().interpret(v.c_str()).isSuccess(); }},
      {"two_digit_year_threshold",
         [](const std::string& v) { return TwoDigitYearThresholdSettingInterpreter().interpret(v.c_str()).isSuccess(); }},
      {"result_format_code",
         [](const std::string& v) {
            // Filled by parse and read only when parse returned true.
            FormatCode::Tag code;
            return FormatCode::parse(v, code) && code == FormatCode::Text;
         }},
      {"password_encryption",
         [](const std::string& v) {
            // Only receives the result; the case asks whether "on" is accepted, not which method
            // it selects.
            PasswordEncryption method;
            return parsePasswordEncryption(v, method);
         }},
      {"date_style_lenient", isBool},
      {"quote_all_identifiers", isBool},
      {"canonical_equivalence", isBool},
      {"use_spooling_operators", isBool},
      {"extract_api", isBool},
      {"check_function_bodies", isBool},
      {"synchronize_seqscans", isBool},
   };
   for (const auto& [name, valid] : cases) {
      const PostgresParameter* row = findPostgresParameter(name);
      ASSERT_NE(row, nullptr) << name;
      // Looks at the first element alone, which is the whole default for the rows listed here.
      EXPECT_TRUE(valid(row->defaultValues.front())) << name << " = " << row->defaultValues.front();
   }
}

// The function accepts the union of table rows and settings that are both public and
// session-scoped. Case is ignored for both sources, and a row of kind Fixed such as server_version
// counts too.
TEST(PostgresParameter, SessionParametersAreRowsAndPublicSessionSettings) {
   for (const char* name : {"DateStyle", "search_path", "SERVER_VERSION", "test_parameter_public_session",
           "Test_Parameter_Public_Session"})
      EXPECT_TRUE(isSessionParameter(name)) << name;
   for (const char* name : {"test_parameter_public_global", "test_parameter_private_session", "no_such_parameter", ""})
      EXPECT_FALSE(isSessionParameter(name)) << name;
}

}
}
