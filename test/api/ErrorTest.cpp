// Error records: building from structured texts, the field exports, rendering and the export boundary.
#include "api/Boundary.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using nordaapi::Error;

// Checks error records from two sides, the C field exports and the C++ Error class behind them. A
// Record owns a norda_error_t pointer and passes it to norda_error_destroy; it holds the record
// under test as well as the one an export returns to report its own failure, where null means
// success. The helpers field and text read through norda_error_get_field, so tests of other
// behaviour depend on that export too. The tests share no state and can run in any order.
struct ErrorFree {
   void operator()(norda_error_t* error) const { norda_error_destroy(error); }
};
using Record = std::unique_ptr<norda_error_t, ErrorFree>;

// A failed read is reported with EXPECT because the ASSERT macros return without a value and so
// need a void function. The caller then still gets the zero-initialised value, unless the export
// wrote to it.
norda_error_value_t field(const norda_error_t* error, int32_t id) {
   norda_error_value_t value{};
   Record failure(norda_error_get_field(error, id, &value));
   EXPECT_EQ(failure, nullptr);
   return value;
}

// The copy into a std::string makes comparisons work on contents instead of pointers. The id must
// name a text field whose pointer is not null.
std::string text(const norda_error_t* error, int32_t id) { return field(error, id).value.text; }

TEST(ErrorTest, CreatedRecordIsEmptySuccessState) {
   Record error(norda_error_create(7));
   ASSERT_NE(error, nullptr);
   EXPECT_EQ(field(error.get(), NORDA_ERRFLD_CATEGORY).value.int_value, NORDA_ERRCAT_SQLSTATE);
   EXPECT_EQ(field(error.get(), NORDA_ERRFLD_CODE).value.int_value, 0);
   // Code 0 in this category reads as five zeros; an empty SQLSTATE is what the exit code category
   // gives, as the next test shows.
   EXPECT_EQ(text(error.get(), NORDA_ERRFLD_SQLSTATE), "00000");
   EXPECT_EQ(text(error.get(), NORDA_ERRFLD_MESSAGE), "");
   EXPECT_EQ(text(error.get(), NORDA_ERRFLD_DETAIL), "");
   EXPECT_EQ(field(error.get(), NORDA_ERRFLD_CAUSE).value.record, nullptr);
   EXPECT_EQ(field(error.get(), NORDA_ERRFLD_CONTEXT_ID).value.uint_value, 7u);
}

TEST(ErrorTest, CategoryResetsCodeAndCodeRecomputesSqlstate) {
   Record error(norda_error_create(1));
   norda_error_value_t value{};
   value.value.int_value = 42;
   // The temporary Record frees a returned failure record at the end of the statement.
   EXPECT_EQ(Record(norda_error_set_field(error.get(), NORDA_ERRFLD_CODE, value)), nullptr);
   value.value.int_value = NORDA_ERRCAT_PROCESS_EXIT_CODE;
   EXPECT_EQ(Record(norda_error_set_field(error.get(), NORDA_ERRFLD_CATEGORY, value)), nullptr);
   // The 42 belonged to the old category, so changing the category must drop it to 0.
   EXPECT_EQ(field(error.get(), NORDA_ERRFLD_CODE).value.int_value, 0);
   EXPECT_EQ(text(error.get(), NORDA_ERRFLD_SQLSTATE), "");
   value.value.int_value = NORDA_ERRCAT_SQLSTATE;
   EXPECT_EQ(Record(norda_error_set_field(error.get(), NORDA_ERRFLD_CATEGORY, value)), nullptr);
   // The code holds the five characters as base 36 digits, the first one most significant: 5 *
   // 36^4 + 3 * 36^3 + 2 * 36^2 = 8398080 + 139968 + 2592 = 8540640, which reads as 53200.
   value.value.int_value = 8540640;
   EXPECT_EQ(Record(norda_error_set_field(error.get(), NORDA_ERRFLD_CODE, value)), nullptr);
   EXPECT_EQ(text(error.get(), NORDA_ERRFLD_SQLSTATE), "53200");
}

TEST(ErrorTest, InvalidFieldsReturnRecordAndLeaveTargetUnchanged) {
   Record error(norda_error_create(3));
   for (int32_t id : {9, -1}) {
      norda_error_value_t value{};
      Record failure(norda_error_get_field(error.get(), id, &value));
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(text(failure.get(), NORDA_ERRFLD_MESSAGE), "Invalid `field`");
      EXPECT_EQ(field(failure.get(), NORDA_ERRFLD_CATEGORY).value.int_value, NORDA_ERRCAT_GENERIC);
      EXPECT_EQ(field(failure.get(), NORDA_ERRFLD_CODE).value.int_value, 22);
      EXPECT_EQ(field(failure.get(), NORDA_ERRFLD_CONTEXT_ID).value.uint_value, 0x311af7e6u);
   }
   // These two fields can be read but not set; the SQLSTATE follows from category and code, so a
   // caller changes those instead.
   for (int32_t id : {NORDA_ERRFLD_SQLSTATE, NORDA_ERRFLD_DETAIL}) {
      norda_error_value_t value{};
      value.value.text = "x";
      Record failure(norda_error_set_field(error.get(), id, value));
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(field(failure.get(), NORDA_ERRFLD_CONTEXT_ID).value.uint_value, 0x2fecca9au);
   }
   EXPECT_EQ(text(error.get(), NORDA_ERRFLD_SQLSTATE), "00000");
}

// The name becomes the suffix of the test's name, so it must be unique and made of letters and
// digits.
struct StructuredCase {
   const char* name;
   std::string input;
   std::string sqlstate;
   std::string message;
   std::string detail;
   int32_t severity;
};

class StructuredTextTest : public testing::TestWithParam<StructuredCase> {};

TEST_P(StructuredTextTest, Decodes) {
   const StructuredCase& c = GetParam();
   Error error = Error::FromStructuredText(c.input, 5);
   EXPECT_EQ(error.sqlstate(), c.sqlstate);
   EXPECT_EQ(error.message(), c.message);
   EXPECT_EQ(error.detail(), c.detail);
   EXPECT_EQ(error.severity(), c.severity);
}

// The message is the primary text, then a colon and the detail if there is one. "Failed." with
// "why" loses its period and gives "Failed: why", while without a detail the period stays. A
// three-character state rejects the structure as a whole: the input itself becomes the message,
// under 08P01.
INSTANTIATE_TEST_SUITE_P(Cases, StructuredTextTest,
   testing::Values(
      StructuredCase{"StateAndPrimary", "<sqlstate>42P01</sqlstate><primary>no table</primary>", "42P01", "no table", "", 0},
      StructuredCase{"PeriodDroppedBeforeDetail", "<primary>Failed.</primary><detail>why</detail>", "HY000", "Failed: why", "why", 0},
      StructuredCase{"PeriodKeptWithoutDetail", "<primary>Failed.</primary>", "HY000", "Failed.", "", 0},
      StructuredCase{"DetailWithoutPrimary", "<detail>only</detail>", "HY000", ": only", "only", 0},
      StructuredCase{"PlainText", "plain words", "HY000", "plain words", "", 0},
      StructuredCase{"ShortState", "<sqlstate>123</sqlstate>", "08P01", "<sqlstate>123</sqlstate>", "", 0},
      StructuredCase{"LowerCaseDigitIsZero", "<sqlstate>4200a</sqlstate><primary>m</primary>", "42000", "m", "", 0},
      StructuredCase{"FirstPrimaryWins", "<primary>one</primary><primary>two</primary>", "HY000", "one", "", 0},
      StructuredCase{"Fatal", "<severity>FATAL</severity><primary>m</primary>", "HY000", "m", "", 1},
      StructuredCase{"Panic", "<severity>PANIC</severity><primary>m</primary>", "HY000", "m", "", 2}),
   [](const auto& info) { return info.param.name; });

// The hint line appears just for a record that has a hint, so the cause goes straight from Message
// to Severity.
TEST(ErrorTest, RendersLinesAndCauseChain) {
   Error error("42P01", "outer", 0xabc);
   error.withHint("try");
   Error cause("HY000", "inner", 0x10);
   error.SetCause(std::move(cause));
   EXPECT_EQ(error.ToString(),
      "Code: sqlstate:42P01\nMessage: outer\nHint Message: try\nSeverity: ERROR\nContext id: 0xabc\n"
      "\nCAUSED BY\nCode: sqlstate:HY000\nMessage: inner\nSeverity: ERROR\nContext id: 0x10\n");
   Record copy(new Error(error));
   norda_error_value_t value{};
   value.value.int_value = 7;
   // The setter accepts a severity without a name; rendering then prints a question mark instead
   // of failing.
   EXPECT_EQ(Record(norda_error_set_field(copy.get(), NORDA_ERRFLD_SEVERITY, value)), nullptr);
   EXPECT_NE(static_cast<Error*>(copy.get())->ToString().find("Severity: ?\n"), std::string::npos);
}

TEST(ErrorTest, ShortMessageMakesDetailEmpty) {
   // The decoded message is "long primary: d". Replacing it with the shorter "x" must also empty
   // the detail instead of leaving the old "d" readable.
   Record error(new Error(Error::FromStructuredText("<primary>long primary</primary><detail>d</detail>", 1)));
   norda_error_value_t value{};
   value.value.text = "x";
   EXPECT_EQ(Record(norda_error_set_field(error.get(), NORDA_ERRFLD_MESSAGE, value)), nullptr);
   EXPECT_EQ(text(error.get(), NORDA_ERRFLD_DETAIL), "");
}

TEST(ErrorTest, ExitCodeCategoryPrintsMostNegativeValue) {
   // The magnitude 2147483648 does not fit into int32_t, so a conversion that negates the value
   // first would overflow here.
   EXPECT_EQ(nordaapi::processExitCodeCategory().message(INT32_MIN), "-2147483648");
   EXPECT_EQ(nordaapi::processExitCodeCategory().message(-1073741819), "-1073741819");
}

TEST(ErrorTest, BoundaryTurnsEveryExceptionIntoRecord) {
   // An Error passes through with its own context id 9; the 1 given to guardExport is not used for
   // it.
   Record fromError(nordaapi::guardExport(1, [] { throw Error("22023", "bad", 9); }));
   EXPECT_EQ(text(fromError.get(), NORDA_ERRFLD_SQLSTATE), "22023");
   EXPECT_EQ(field(fromError.get(), NORDA_ERRFLD_CONTEXT_ID).value.uint_value, 9u);
   Record fromMemory(nordaapi::guardExport(1, [] { throw std::bad_alloc(); }));
   EXPECT_EQ(text(fromMemory.get(), NORDA_ERRFLD_SQLSTATE), "53200");
   EXPECT_EQ(field(fromMemory.get(), NORDA_ERRFLD_CONTEXT_ID).value.uint_value, 0xbada110cu);
   Record fromStandard(nordaapi::guardExport(2, [] { throw std::runtime_error("std"); }));
   EXPECT_EQ(text(fromStandard.get(), NORDA_ERRFLD_SQLSTATE), "HY000");
   EXPECT_EQ(text(fromStandard.get(), NORDA_ERRFLD_MESSAGE), "std");
   // A system_error keeps its category and code instead of being mapped to an SQLSTATE.
   Record fromSystem(nordaapi::guardExport(2, [] { throw std::system_error(ENOENT, std::generic_category(), "open"); }));
   EXPECT_EQ(field(fromSystem.get(), NORDA_ERRFLD_CATEGORY).value.int_value, NORDA_ERRCAT_GENERIC);
   EXPECT_EQ(field(fromSystem.get(), NORDA_ERRFLD_CODE).value.int_value, ENOENT);
   // An int has no what(), so the record gets a fixed message and the context id given to
   // guardExport.
   Record fromOther(nordaapi::guardExport(3, [] { throw 5; }));
   EXPECT_EQ(text(fromOther.get(), NORDA_ERRFLD_SQLSTATE), "XX000");
   EXPECT_EQ(text(fromOther.get(), NORDA_ERRFLD_MESSAGE), "An unexpected exception occurred.");
   EXPECT_EQ(field(fromOther.get(), NORDA_ERRFLD_CONTEXT_ID).value.uint_value, 3u);
   EXPECT_EQ(nordaapi::guardExport(4, [] {}), nullptr);
}

}
