// Tests of compiling and running SET and RESET and of analysing SHOW: the session's parameters, the server's settings behind "global.", and the forms left to other statements.
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/IdentifierQuoting.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/statement/SessionParameterStatement.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using test::ConfigurationSession;
using test::CurrentTransaction;

// Checks SET, RESET and SHOW from their text to their effect, with four static settings standing
// in for the server's own. SET and RESET texts are parsed, compiled and run against one session
// and one transaction per test, and the tests then read the session or the setting back. SHOW is
// only analysed: its rows are read from the constants in the plan. The settings outlive a test, so
// a changed value has to be put back before the next test runs. Users and the switch for runtime
// changes are set inside each test, since the order of the refusals depends on both.
Setting<int> serverNumber(SettingOptions::Public | SettingOptions::Mutable, "test_compiler_server_number",
   "A server-wide test setting.", 3);
// Without the Mutable flag SQL can show this value but not change it, even for a superuser.
Setting<int> fixedNumber(SettingOptions::Public, "test_compiler_fixed_number", "A setting fixed at start-up.", 9);
// Without the Public flag the setting is missing from SHOW ALL, and a user who is no superuser
// gets the same SQL state as for an unknown name.
Setting<int> hiddenNumber(SettingOptions::Mutable, "test_compiler_hidden_number", "A setting for developers.", 4);
// The flags equal those of serverNumber, so the flags are not what makes SHOW refuse this one with
// 42501 and SHOW ALL leave it out.
Setting<int> secretToken(SettingOptions::Public | SettingOptions::Mutable, "test_compiler_secret_token", "A secret.", 7);

class SessionParameterStatements : public testing::Test {
   protected:
   // The quoter is installed for the whole process and not per session, so TearDown has to take it
   // out again.
   void SetUp() override {
      installIdentifierQuoter(&SQLLexer::quoteIdentifier);
      // The analysis of an interval zone checks its stack depth against the thread's base.
      Thread::markStackBase();
   }
   // The three settings that tests change go back to 3, 9 and 4. A test that starts to change
   // secretToken must add it here.
   void TearDown() override {
      installIdentifierQuoter(nullptr);
      serverNumber.resetToDefault();
      fixedNumber.resetToDefault();
      hiddenNumber.resetToDefault();
   }

   // The arena ends with this call while the statement lives on, so a compiled statement must not
   // point into the parse tree.
   std::unique_ptr<Statement> compile(const std::string& text) {
      sqlparser::ParserArena arena;
      Compiler::parse(text, arena);
      Compiler compiler(&transaction, arena.getParseResult());
      CompilationOptions options(nullptr, CompilationOptions::AllowStdin | CompilationOptions::AllowStdout);
      return compiler.compile(options);
   }
   // Compiles and runs the text; the statement when it ran.
   std::unique_ptr<Statement> run(const std::string& text) {
      std::unique_ptr<Statement> statement = compile(text);
      ExecutionInputInfo input;
      // This call is what carries a SET or RESET out: the tests see the new values without any
      // further execute step. Some refusals also arise only here and not in compile().
      statement->acquireLatches(transaction, input);
      return statement;
   }
   // The SQL state the text fails with when compiled and run, or the empty text.
   std::string stateOf(const std::string& text) {
      // Errors from compiling and from running both end up here, so the state alone does not tell
      // which step refused the text.
      return test::sqlstateOf([&] { run(text); });
   }
   // A SHOW analysed: its statement kind, result column names and rows of texts.
   struct Shown {
      uint8_t kind = 0;
      std::vector<std::string> columns;
      std::vector<std::vector<std::string>> rows;
   };
   // Stops after the analysis, so no statement is compiled or run. The names and values are copied
   // into strings before the arena and the analysed plan end with this call.
   Shown show(const std::string& text) {
      sqlparser::ParserArena arena;
      Compiler::parse(text, arena);
      SemanticAnalysis analysis(&transaction, {});
      SemanticAnalysis::AnalyzedStatement analyzed = analysis.analyzeStatement(*arena.getParseResult());
      Shown shown;
      shown.kind = analyzed.context->statementKind;
      shown.columns = analyzed.context->resultColumnNames;
      EXPECT_TRUE(analyzed.context->producesRows) << text;
      // A raw pointer into the plan, valid only while "analyzed" lives.
      const algebra::Operator* tree = analyzed.plan->getInput().get();
      EXPECT_EQ(tree->getKind(), algebra::OperatorKind::TableConstruction) << text;
      for (const auto& row : static_cast<const algebra::TableConstruction*>(tree)->getRows()) {
         shown.rows.emplace_back();
         for (const auto& value : row) {
            // Each value has to be a Varchar that is not nullable, whatever the parameter's own
            // type: the number 3 arrives as the text "3".
            EXPECT_EQ(value->getType(), Type(TypeTag::Varchar, false)) << text;
            shown.rows.back().push_back(static_cast<const algebra::Const&>(*value).getValue().toString(nullptr));
         }
      }
      return shown;
   }
   std::vector<std::vector<std::string>> rowsOf(const std::string& text) { return show(text).rows; }
   // The SQL state the analysis of a SHOW fails with, or the empty text.
   std::string showStateOf(const std::string& text) {
      return test::sqlstateOf([&] { show(text); });
   }

   // The three members depend on each other in this order: the transaction points to the session,
   // and the last one takes the transaction. Reordering them would use a member before it is
   // constructed.
   ConfigurationSession session;
   TransactionBase transaction{&session};
   CurrentTransaction current{transaction};
};

TEST_F(SessionParameterStatements, SetResetAndShowRunOnTheSession) {
   EXPECT_EQ(run("SET DateStyle = 'ISO', 'DMY'")->getKindCode(), StatementKind::Set);
   EXPECT_EQ(session.getDateStyle(), std::time_base::dmy);
   run("SET SESSION extra_float_digits TO -3");
   // The minus sign must survive the way from the parser to the session as part of the value.
   EXPECT_EQ(session.getExtraFloatDigits(), -3);
   run("set bytea_output = escape");
   EXPECT_FALSE(session.getHexByteaOutput());
   run("SET TIME ZONE 'Europe/Berlin'");
   EXPECT_EQ(rowsOf("SHOW TIME ZONE"), (std::vector<std::vector<std::string>>{{"Europe/Berlin"}}));
   // The forms of SET that go back to the default answer as a SET, as on PostgreSQL.
   EXPECT_EQ(run("SET TIME ZONE LOCAL")->getKindCode(), StatementKind::Set);
   // A null zone is how the session records that none is set, so LOCAL removes the zone instead of
   // storing a name.
   EXPECT_EQ(session.getTimeZone(), nullptr);
   run("SET search_path = a, \"B\"");
   // The quotes around B have to come back, because an unquoted B would be read as b when the
   // shown text is used in a new SET.
   EXPECT_EQ(rowsOf("SHOW search_path"), (std::vector<std::vector<std::string>>{{"a, \"B\""}}));
   EXPECT_EQ(run("SET search_path TO DEFAULT")->getKindCode(), StatementKind::Set);
   EXPECT_EQ(rowsOf("SHOW search_path"), (std::vector<std::vector<std::string>>{{"\"$user\", public"}}));
   EXPECT_EQ(run("RESET extra_float_digits")->getKindCode(), StatementKind::Reset);
   // RESET goes to the default 1, not to the value before the last SET.
   EXPECT_EQ(session.getExtraFloatDigits(), 1);
   // At this point bytea_output is still "escape" and DateStyle still has the order DMY, so the
   // two checks below prove that RESET ALL reached both.
   run("RESET ALL");
   EXPECT_TRUE(session.getHexByteaOutput());
   EXPECT_EQ(rowsOf("SHOW DateStyle"), (std::vector<std::vector<std::string>>{{"ISO, MDY"}}));
}

TEST_F(SessionParameterStatements, ShowIsAnalysedIntoRowsOfTextConstants) {
   Shown one = show("SHOW DateStyle");
   EXPECT_EQ(one.kind, CompiledStatementContext::Show);
   EXPECT_EQ(one.columns, std::vector<std::string>{"DateStyle"});
   EXPECT_EQ(one.rows, (std::vector<std::vector<std::string>>{{"ISO, MDY"}}));
   // A dotted name is one name; the keyword forms and the parameters PostgreSQL spells in mixed case
   // name their column as PostgreSQL does, whatever the case written; the keyword forms show the
   // parameter they stand for.
   struct Form {
      const char* statement;
      const char* column;
      const char* value;
   };
   // A null value means that only the column name and the number of rows are checked for that
   // form.
   const Form forms[] = {
      {"SHOW global.test_compiler_server_number", "global.test_compiler_server_number", "3"},
      {"SHOW TIME ZONE", "TimeZone", "Europe/Berlin"},
      {"SHOW timezone", "TimeZone", "Europe/Berlin"},
      {"SHOW \"TIMEZONE\"", "TimeZone", "Europe/Berlin"},
      {"SHOW time_zone", "time_zone", "Europe/Berlin"},
      {"SHOW intervalstyle", "IntervalStyle", nullptr},
      {"SHOW search_path", "search_path", nullptr},
      {"SHOW TRANSACTION ISOLATION LEVEL", "transaction_isolation", "repeatable read"},
      {"SHOW SESSION AUTHORIZATION", "session_authorization", nullptr},
   };
   // Has to run before the loop, because the four zone forms expect this name as their value.
   run("SET TIME ZONE 'Europe/Berlin'");
   for (const Form& form : forms) {
      Shown shown = show(form.statement);
      EXPECT_EQ(shown.columns, std::vector<std::string>{form.column}) << form.statement;
      // Stops the test here if there is no row, as front() on an empty vector is undefined.
      ASSERT_EQ(shown.rows.size(), 1u) << form.statement;
      if (form.value) {
         EXPECT_EQ(shown.rows.front(), std::vector<std::string>{form.value}) << form.statement;
      }
   }
   Shown all = show("SHOW ALL");
   EXPECT_EQ(all.kind, CompiledStatementContext::Show);
   EXPECT_EQ(all.columns, (std::vector<std::string>{"name", "setting", "description"}));
   ASSERT_FALSE(all.rows.empty());
   // The row holds name, current value and description in the order of the columns above. It also
   // fixes which parameter is listed first, so a new one sorting before it changes this check.
   EXPECT_EQ(all.rows.front(),
      (std::vector<std::string>{"allow_system_table_mods", "off", "Allows modifications of the structure of system tables."}));
   // An unknown name is refused with the name as written, dots and all.
   try {
      show("SHOW a.b");
      ADD_FAILURE() << "SHOW a.b was analysed";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "42601");
      EXPECT_EQ(std::string(error.message.original()), "unrecognized configuration parameter 'a.b'");
   }
}

TEST_F(SessionParameterStatements, RefusalsKeepTheirStates) {
   // The helper runs texts, but this one already fails in the analysis, with the same state as an
   // unknown name in SET.
   EXPECT_EQ(stateOf("SHOW no_such_parameter"), "42601");
   EXPECT_EQ(stateOf("SET no_such_parameter = 1"), "42601");
   // One bad element spoils the whole list: ISO is valid, XYZ is not, and the value is refused
   // with 22023.
   EXPECT_EQ(stateOf("SET DateStyle = 'ISO, XYZ'"), "22023");
   // 55P02 instead of 42601 shows that the name is known but cannot be changed this way.
   EXPECT_EQ(stateOf("SET workspace = 'w'"), "55P02");
   // Forms without a session side are left to the statements that do not run yet.
   EXPECT_EQ(stateOf("SET LOCAL DateStyle = 'DMY'"), "0A000");
   EXPECT_EQ(stateOf("SET search_path FROM CURRENT"), "42601");
}

TEST_F(SessionParameterStatements, ZonesGivenAsIntervalsOrNumbersReachTheSessionAsTheirTexts) {
   // The session knows zones by name only, so it refuses each of these naming the text it was handed: an
   // interval's as its constant writes it in the session's interval style, a number's with its sign.
   run("SET IntervalStyle = 'postgres'");
   // The texts show what the conversion keeps: '+02:00' loses its plus sign and gains seconds, as
   // "02:00:00", while the field HOUR does not cut the day off '1 day 3 hours', which becomes "1
   // day 03:00:00".
   const std::pair<const char*, const char*> cases[] = {
      {"SET TIME ZONE INTERVAL '+02:00' HOUR TO MINUTE", "unknown time zone '02:00:00'"},
      {"SET TIME ZONE INTERVAL '-08:00'", "unknown time zone '-08:00:00'"},
      {"SET TIME ZONE INTERVAL '1 day 3 hours' HOUR", "unknown time zone '1 day 03:00:00'"},
      {"SET TIME ZONE INTERVAL(2) '1 day'", "unknown time zone '1 day'"},
      {"SET TIME ZONE 2", "unknown time zone '2'"},
      {"SET TIME ZONE -3.5", "unknown time zone '-3.5'"},
   };
   for (const auto& [text, message] : cases) {
      try {
         run(text);
         // Reached only if no error came, which would mean that the session took the text as a
         // zone.
         ADD_FAILURE() << text << " was accepted";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22023") << text;
         EXPECT_STREQ(error.message.original(), message) << text;
      }
   }
   // An interval that does not read fails with the interval's own error; the zone stays.
   run("SET TIME ZONE 'Europe/Berlin'");
   // 22P02 comes from reading the interval, before any zone name exists. A zone that reads but is
   // unknown gives 22023.
   EXPECT_EQ(stateOf("SET TIME ZONE INTERVAL 'soon'"), "22P02");
   run("SET IntervalStyle = 'iso_8601'");
   // The inner handler checks the message and throws the error on, so that sqlstateOf can still
   // check its state. In this style the same eight hours read "PT-8H" and not "-08:00:00".
   EXPECT_EQ(test::sqlstateOf([&] {
      try {
         run("SET TIME ZONE INTERVAL '-08:00'");
      } catch (const RuntimeException& error) {
         EXPECT_STREQ(error.message.original(), "unknown time zone 'PT-8H'");
         throw;
      }
   }), "22023");
   // Neither of the two refusals since the last successful SET has touched the zone.
   EXPECT_EQ(rowsOf("SHOW TIME ZONE"), (std::vector<std::vector<std::string>>{{"Europe/Berlin"}}));
}

TEST_F(SessionParameterStatements, GlobalSettingsChangeOnlyWhereDeveloperSettingsMayChange) {
   // The third value makes the user a superuser, so the refusals below come from the switch for
   // runtime changes, which this test leaves alone, and not from a missing right.
   session.setAuthenticatedUser({"admin", 10, true});
   // An unknown name is reported before the refusal to change any.
   EXPECT_EQ(stateOf("SET global.no_such_setting = 1"), "42602");
   EXPECT_EQ(stateOf("SET global.test_compiler_server_number = 5"), "55P02");
   EXPECT_EQ(stateOf("RESET global.test_compiler_server_number"), "55P02");
   EXPECT_EQ(serverNumber.get(), 3);
   // Reading needs no switch: SHOW works where SET and RESET are refused.
   EXPECT_EQ(rowsOf("SHOW global.test_compiler_server_number"), (std::vector<std::vector<std::string>>{{"3"}}));
}

TEST_F(SessionParameterStatements, GlobalSettingsChangeOnlyForASuperuser) {
   // With the switch on for the rest of the test, the 42501 below can only come from the user's
   // missing right.
   norda::test::ScopedSetting<bool> runtime(enableRuntimeSetSettings, true);
   session.setAuthenticatedUser({"someone", 20, false});
   EXPECT_EQ(stateOf("SET global.test_compiler_server_number = 5"), "42501");
   EXPECT_EQ(stateOf("RESET global.test_compiler_server_number"), "42501");
   EXPECT_EQ(serverNumber.get(), 3);
   EXPECT_EQ(rowsOf("SHOW global.test_compiler_server_number"), (std::vector<std::vector<std::string>>{{"3"}}));

   session.setAuthenticatedUser({"admin", 10, true});
   // Prefix and name are found whatever the case written, as neither is quoted.
   run("SET GLOBAL.Test_Compiler_Server_Number = 5");
   EXPECT_EQ(serverNumber.get(), 5);
   // The session's own view follows, having no override.
   EXPECT_EQ(std::any_cast<int>(session.getSettingValue(serverNumber)), 5);
   EXPECT_EQ(stateOf("SET global.test_compiler_server_number = 'many'"), "22023");
   // The switch is on and the user is a superuser, so what remains is the setting's missing
   // Mutable flag.
   EXPECT_EQ(stateOf("SET global.test_compiler_fixed_number = 1"), "55P02");
   EXPECT_EQ(stateOf("SET global.no_such_setting = 1"), "42602");
   run("RESET global.test_compiler_server_number");
   EXPECT_EQ(serverNumber.get(), 3);
}

TEST_F(SessionParameterStatements, ResetAllGlobalResetsWhatMayChangeWhileTheServerRuns) {
   session.setAuthenticatedUser({"admin", 10, true});
   // Compiling succeeds while the switch is still off. The next line runs the same text and is
   // refused, so the check belongs to the run.
   EXPECT_EQ(compile("RESET ALL GLOBAL")->getKindCode(), StatementKind::Reset);
   EXPECT_EQ(stateOf("RESET ALL GLOBAL"), "55P02");
   norda::test::ScopedSetting<bool> runtime(enableRuntimeSetSettings, true);
   // The values are set directly and not by SQL, because SET would refuse fixedNumber. All three
   // now differ from their defaults 3, 4 and 9, so a reset can be told from no change.
   serverNumber.setAnyValue(std::any(5));
   hiddenNumber.setAnyValue(std::any(6));
   fixedNumber.setAnyValue(std::any(10));
   session.setAuthenticatedUser({"someone", 20, false});
   EXPECT_EQ(stateOf("RESET ALL GLOBAL"), "42501");
   // The refusal came before any change: the 5 from above is still there.
   EXPECT_EQ(serverNumber.get(), 5);
   session.setAuthenticatedUser({"admin", 10, true});
   run("RESET ALL GLOBAL");
   EXPECT_EQ(serverNumber.get(), 3);
   // A setting without the Public flag is reset too, since only Mutable counts here.
   EXPECT_EQ(hiddenNumber.get(), 4);
   // Read at start-up only: kept.
   EXPECT_EQ(fixedNumber.get(), 10);
   // The switch that allowed the reset keeps the value true given above and is not itself reset.
   EXPECT_TRUE(enableRuntimeSetSettings.get());
}

TEST_F(SessionParameterStatements, ShowAllListsThePublicGlobalSettingsAfterTheSessions) {
   // Differs from the default 3, so the row below must come from the current value.
   serverNumber.setAnyValue(std::any(5));
   std::vector<std::vector<std::string>> rows = rowsOf("SHOW ALL");
   // Returns the index of the row with this name or -1, which is why the result is signed. It
   // searches the rows fetched above and does not run SHOW again.
   auto row = [&](const std::string& name) {
      for (size_t i = 0; i < rows.size(); ++i)
         if (rows[i].front() == name) return static_cast<int64_t>(i);
      return int64_t{-1};
   };
   // Must stop the test on -1, because the next check uses the result as an index.
   ASSERT_GE(row("global.test_compiler_server_number"), 0);
   EXPECT_EQ(rows[row("global.test_compiler_server_number")],
      (std::vector<std::string>{"global.test_compiler_server_number", "5", "A server-wide test setting."}));
   // Being listed needs the Public flag but not Mutable.
   EXPECT_GE(row("global.test_compiler_fixed_number"), 0);
   // The session's rows first, then only global ones.
   ASSERT_GE(row("date_style"), 0);
   // Becomes the index of the first name that starts with "global.", or the number of rows if
   // there is none. rfind with position 0 tries only the start of the text, so it returns 0
   // exactly for a name with that prefix.
   size_t firstGlobal = 0;
   while (firstGlobal < rows.size() && rows[firstGlobal].front().rfind("global.", 0) != 0) ++firstGlobal;
   EXPECT_LT(static_cast<size_t>(row("date_style")), firstGlobal);
   // A session row after the first global one would fail here, so the two groups cannot mix.
   for (size_t i = firstGlobal; i < rows.size(); ++i) EXPECT_EQ(rows[i].front().rfind("global.", 0), 0u) << rows[i].front();
   // Neither developers' settings nor secrets.
   EXPECT_EQ(row("global.test_compiler_hidden_number"), -1);
   EXPECT_EQ(row("global.test_compiler_secret_token"), -1);
   EXPECT_EQ(row("global.enable_runtime_set_settings"), -1);
}

// A developers' setting can be named while developer settings may change, but only a superuser sees it.
TEST_F(SessionParameterStatements, SettingsThatAreNotPublicAreShownToSuperusersOnly) {
   norda::test::ScopedSetting<bool> runtime(enableRuntimeSetSettings, true);
   struct Case {
      bool superuser;
      const char* name;
      // The SQL state of the refusal, or empty for the value.
      const char* state;
      const char* value;
   };
   // A setting that is not public looks unknown to an ordinary user, with 42602, while the secret
   // is refused with 42501 to superusers as well.
   const Case cases[] = {
      {true, "test_compiler_hidden_number", "", "4"},
      {false, "test_compiler_hidden_number", "42602", nullptr},
      {true, "test_compiler_server_number", "", "3"},
      {false, "test_compiler_server_number", "", "3"},
      {true, "test_compiler_secret_token", "42501", nullptr},
      {false, "test_compiler_secret_token", "42501", nullptr},
   };
   for (const Case& c : cases) {
      const std::string statement = std::string("SHOW global.") + c.name;
      SCOPED_TRACE(statement + (c.superuser ? " as a superuser" : ""));
      session.setAuthenticatedUser(c.superuser ? AuthenticatedUser{"admin", 10, true} : AuthenticatedUser{"someone", 20, false});
      EXPECT_EQ(showStateOf(statement), c.state);
      // The refused cases have no value. Calling rowsOf for them would throw out of the test.
      if (c.value) {
         EXPECT_EQ(rowsOf(statement), (std::vector<std::vector<std::string>>{{c.value}}));
      }
   }
}

TEST_F(SessionParameterStatements, ResultFormatCodeChangesBySqlOnlyWhereTheFeatureIsOn) {
   // The feature is still off here. SET and RESET are both refused, but SHOW below works all the
   // same.
   EXPECT_EQ(stateOf("SET result_format_code = 'pgbinary'"), "0A000");
   EXPECT_EQ(stateOf("RESET result_format_code"), "0A000");
   EXPECT_EQ(rowsOf("SHOW result_format_code"), (std::vector<std::vector<std::string>>{{"Text"}}));
   norda::test::ScopedSetting<bool> feature(setResultFormatCodeFeature, true);
   run("SET result_format_code = 'pgbinary'");
   // The shown text is the format's own spelling and not the one written: 'pgbinary' comes back as
   // "PGBinary".
   EXPECT_EQ(rowsOf("SHOW result_format_code"), (std::vector<std::vector<std::string>>{{"PGBinary"}}));
   run("RESET result_format_code");
   EXPECT_EQ(rowsOf("SHOW result_format_code"), (std::vector<std::vector<std::string>>{{"Text"}}));
}

}
}
