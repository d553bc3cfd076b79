// Tests of the statement that prints a result row known before execution: the column names on one line and the
// values on the next, separated by single spaces; a silent one prints nothing; each reports its one row.
#include "rts/statement/DebugPrintStatement.hpp"

#include "rts/statement/ExecutionInputInfo.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

struct PrintCase {
   const char* name;
   std::vector<std::string> columns;
   std::vector<std::string> values;
   bool silent;
   const char* printed;
};

void PrintTo(const PrintCase& c, std::ostream* out) { *out << c.name; }

class DebugPrintStatementTest : public testing::TestWithParam<PrintCase> {
   protected:
   Session session{test::UnusedGlobalInfrastructure::get(), SessionId{41}};
   TransactionBase transaction{&session};
   ExecutionInputInfo input;
};

TEST_P(DebugPrintStatementTest, PrintsTheNamesAndTheRowAndReportsOneRow) {
   const PrintCase& c = GetParam();
   std::vector<std::string> values = c.values;
   DebugPrintStatement statement(StatementKind::Statement, c.columns, std::move(values), c.silent);
   EXPECT_EQ(statement.getKindCode(), StatementKind::Statement);
   testing::internal::CaptureStdout();
   const uint64_t rows = statement.execute(transaction, input);
   EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
   EXPECT_EQ(rows, 1u);
}

INSTANTIATE_TEST_SUITE_P(DebugPrintStatement, DebugPrintStatementTest,
   testing::Values(PrintCase{"OneColumn", {"answer"}, {"42"}, false, "answer\n42\n"},
      PrintCase{"SeveralColumns", {"a", "b", "c"}, {"1", "two words", ""}, false, "a b c\n1 two words \n"},
      // The statements the server makes for its own compilations are silent.
      PrintCase{"Silent", {"a", "b"}, {"1", "2"}, true, ""}),
   [](const testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });

}
}
