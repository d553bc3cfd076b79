// Tests of the named throw operations: states, messages, template form, plain function pointers, exported names.
#include "infra/util/RuntimeException.hpp"

#include "TranslationTestSupport.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <string>

using norda::LocalizedString;
using norda::RuntimeException;

namespace {

// Runs raise and hands back a copy of what it threw, so the checks can stand outside the handler.
// An exception of another type is not caught and makes googletest fail the case.
RuntimeException caught(const std::function<void()>& raise) {
   try {
      raise();
   } catch (const RuntimeException& e) {
      return e;
   }
   // Reached only when raise returned normally. ADD_FAILURE does not leave the function, so a
   // default-constructed exception follows for the caller's checks to run on.
   ADD_FAILURE() << "nothing was thrown";
   return {};
}

// One row of the table below. name becomes part of the test name, so it must be unique and made of
// letters and digits; state is the five-character SQLSTATE, and message is the complete text,
// compared for equality and not as a prefix.
struct RaiseCase {
   const char* name;
   // Hides how the exception comes about: most rows call an operation that throws by itself, while
   // UnableToAllocate and EncryptionDisabled throw the object that a function returned to them.
   std::function<void()> raise;
   const char* state;
   std::string message;
};

class ThrowOperation : public testing::TestWithParam<RaiseCase> {};

TEST_P(ThrowOperation, ThrowsStateAndMessage) {
   const RaiseCase& c = GetParam();
   RuntimeException e = caught(c.raise);
   EXPECT_EQ(norda::toString(e.state), c.state);
   EXPECT_EQ(std::string(e.message.original()), c.message);
   // No translation provider is in place here, so the localized text falls back to the original. A
   // provider left behind by another case would break this, which is why the translation case
   // below installs its own for its scope only.
   EXPECT_EQ(e.message.localized(), c.message);
   EXPECT_EQ(e.severity, norda::ErrorSeverity::Error);
   // None of these operations is given query text, so there is no place to point at, and detail
   // and hint stay empty. The detail is what the excerpt forms further down fill in.
   EXPECT_EQ(e.position, 0u);
   EXPECT_TRUE(e.detail.empty());
   EXPECT_TRUE(e.hint.empty());
}

// Stands outside the table because the lambda of the MemoryLimit row captures nothing and runs
// only with the test, so the name needs static lifetime. Its text appears between the backticks of
// that message.
const LocalizedString limitName("norda/test", "memory_limit");

// Operations without parameters are listed by address, the others through a lambda that supplies
// the arguments. In the unique rows the numbers choose the message: 5 or 7 against 7 gives the
// plain text, 9 against 7 names a concurrent transaction, and 2^63 + 1 an uncommitted one. A
// length argument bounds the text: AssertionFailedRaw takes 3 characters of \"x > 0\" and reports
// \"x >\", and MissingCollation takes 5 of \"de_DExyz\" and reports 'de_DE'.
INSTANTIATE_TEST_SUITE_P(
   Cases, ThrowOperation,
   testing::Values(
      RaiseCase{"Null", &RuntimeException::throwNullException, "23502", "non-NULL value required"},
      RaiseCase{"ExternalScanNull", [] { RuntimeException::throwExternalScanNullException("c1", 7, 3); }, "23502",
                "The scanned data violates the NOT NULL constraint of column \"c1\" (line: 7, column 3)"},
      RaiseCase{"TupleTooLarge", &RuntimeException::throwTupleTooLargeException, "54S01", "tuple too large"},
      RaiseCase{"ScalarSubquery", &RuntimeException::throwScalarSubqueryNonScalarException, "21000",
                "scalar subquery produced more than one tuple"},
      RaiseCase{"MultipleValues", &RuntimeException::throwSelectReturnedMultipleValues, "21000",
                "Expected one value but received multiple values"},
      RaiseCase{"Div0", &RuntimeException::throwDiv0, "22012", "division by zero"},
      RaiseCase{"Overflow", &RuntimeException::throwOverflow, "22003", "numeric overflow"},
      RaiseCase{"Underflow", &RuntimeException::throwUnderflow, "22003", "numeric underflow"},
      RaiseCase{"InputOutOfRange", &RuntimeException::throwInputOutOfRange, "22003", "input out of range"},
      RaiseCase{"IntervalOutOfRange", &RuntimeException::throwIntervalOutOfRange, "22008", "interval out of range"},
      RaiseCase{"LogZero", &RuntimeException::throwInvalidArgumentForLogZero, "2201E", "cannot take logarithm of zero"},
      RaiseCase{"LogNegative", &RuntimeException::throwInvalidArgumentForLogNegative, "2201E",
                "cannot take logarithm of a negative number"},
      RaiseCase{"SetWithoutName", &RuntimeException::throwSetRequiresParameterName, "22004",
                "SET requires parameter name"},
      RaiseCase{"InvalidUtf8", [] { RuntimeException::throwInvalidUTF8SequenceException("\xE2\x82\x28", 3); }, "22021",
                "invalid UTF-8 sequence (hex 'E28228')"},
      RaiseCase{"InvalidUtf8InFile",
                [] { RuntimeException::throwInvalidUTF8SequenceInFileException("\xFF", 1, "a.csv"); }, "22021",
                "invalid UTF-8 sequence in file:'a.csv' (hex 'FF')"},
      RaiseCase{"InvalidUtf8InFileLine",
                [] { RuntimeException::throwInvalidUTF8SequenceInFileLineException("\xC3\x28", 2, "a.csv", 12); },
                "22021", "invalid UTF-8 sequence in file:'a.csv' line:12 (hex 'C328')"},
      RaiseCase{"InvalidParameterValue",
                [] {
                   // The last argument is the reason and ends up behind the colon of the message.
                   // It is a LocalizedString, so plain text has to be wrapped with fromText first.
                   RuntimeException::throwInvalidParameterValueSessionConfigurationParameter(
                      "search_path", "x", LocalizedString::fromText("no such schema"));
                },
                "22023", "setting 'search_path' cannot be set to value 'x': no such schema"},
      RaiseCase{"UniqueSameOrLater", [] { RuntimeException::throwUniqueConstraintViolation(5, 7); }, "23505",
                "unique constraint violation"},
      RaiseCase{"UniqueEqual", [] { RuntimeException::throwUniqueConstraintViolation(7, 7); }, "23505",
                "unique constraint violation"},
      RaiseCase{"UniqueConcurrent", [] { RuntimeException::throwUniqueConstraintViolation(9, 7); }, "23505",
                "unique constraint violation with concurrent transaction"},
      RaiseCase{"UniqueUncommitted",
                [] { RuntimeException::throwUniqueConstraintViolation((uint64_t{1} << 63) + 1, 7); }, "23505",
                "unique constraint violation with uncommitted, concurrent transaction"},
      RaiseCase{"ForeignKey", &RuntimeException::throwForeignKeyConstraintViolation, "23503",
                "foreign key constraint violation"},
      RaiseCase{"InvalidCursor", &RuntimeException::throwInvalidCursor, "34000", "cursor no longer exists"},
      RaiseCase{"NotAttached", [] { RuntimeException::throwDatabaseNotAttachedError("my \"db\"\\x"); }, "3D000",
                "There is no database with the alias \"my \\\"db\\\"\\x\" attached to this session."},
      RaiseCase{"SchemaMissing", [] { RuntimeException::throwSchemaDoesNotExistException("s1"); }, "3F000",
                "schema s1 does not exist"},
      RaiseCase{"Visibility", [] { RuntimeException::throwVisibilityException(LocalizedString::fromText("table t")); },
                "40001",
                "The referenced table t is no longer valid due to a conflict with a concurrent transaction or a "
                "previous DROP statement."},
      RaiseCase{"UnrecognizedParameter", [] { RuntimeException::throwUnrecognizedSessionConfigurationParameter("x"); },
                "42601", "unrecognized configuration parameter 'x'"},
      RaiseCase{"ExternalTableEmptyName", &RuntimeException::throwExternalTableEmptyName, "42601",
                "cannot create external table with empty file name"},
      RaiseCase{"ConflictingNull", [] { RuntimeException::throwConflictingNullConstraints("c"); }, "42601",
                "conflicting NULL/NOT NULL declarations for column \"c\""},
      RaiseCase{"MissingCollation", [] { RuntimeException::throwMissingCollation("de_DExyz", 5); }, "42704",
                "collation 'de_DE' for encoding 'UTF-8' does not exist"},
      RaiseCase{"UnexpectedNull", &RuntimeException::throwUnexpectedNull, "42804",
                "unexpected null for non-nullable type"},
      RaiseCase{"MemoryLimit",
                [] {
                   // The state is an argument of this operation. The limit is passed before the
                   // requested size although the message names the request first; both are
                   // numbers, so exchanging them would still compile and only the expected text
                   // would show it.
                   RuntimeException::throwMemoryLimitExceededException(norda::makeSqlstate("53200"), 1048576, 4096,
                                                                       limitName);
                },
                "53200", "Cannot allocate 4096 bytes of memory: The `memory_limit` limit of 1048576 bytes was exceeded."},
      RaiseCase{"Unloaded", [] { RuntimeException::throwDatabaseHasBeenUnloadedByCurrentSessionError("db"); }, "55000",
                "The database \"db\" has been unloaded."},
      RaiseCase{"Canceled", &RuntimeException::throwCanceled, "57014", "canceled"},
      RaiseCase{"AssertionFailed", [] { RuntimeException::throwAssertionFailed("x > 0"); }, "XX000",
                "Assertion failed: x > 0"},
      RaiseCase{"AssertionFailedRaw", [] { RuntimeException::throwAssertionFailedRaw("x > 0", 3); }, "XX000",
                "Assertion failed: x >"},
      RaiseCase{"PhysicallyCorrupted", [] { RuntimeException::throwDatabasePhysicallyCorrupted("undo"); }, "XX001",
                "The Norda database is physically corrupted: Norda detected an invalid `undo` record."},
      RaiseCase{"MalformedDDL", &RuntimeException::throwMalformedDDLRecord, "XX001", "malformed ddl record"},
      RaiseCase{"BulkInsert", &RuntimeException::throwBulkInsertNotSupported, "0A000",
                "This table does not support INSERT BULK."},
      RaiseCase{"UnableToAllocate", [] { throw RuntimeException::makeUnableToAllocateMemoryException(); }, "53200",
                "Norda was unable to allocate enough memory."},
      RaiseCase{"EncryptionDisabled", [] { throw RuntimeException::getEncryptionNotInKestrelException(); }, "0A000",
                "Encryption-related features (such as `encryption_key` and `encryption_method`) are disabled in this "
                "version of Norda."}),
   [](const testing::TestParamInfo<RaiseCase>& info) { return std::string(info.param.name); });

TEST(ThrowWithExcerpt, NullPointersLeaveALineFeed) {
   // Null pointers stand for an error without query text. The operation must accept them and still
   // throw its usual state and message.
   RuntimeException e = caught([] { RuntimeException::throwOverflowWithExcerpt(nullptr, nullptr, nullptr, nullptr); });
   EXPECT_EQ(norda::toString(e.state), "22003");
   EXPECT_STREQ(e.message.original(), "numeric overflow");
   // The detail is not empty: the line feed that otherwise precedes the excerpt remains. Code that
   // looks for a missing excerpt cannot rely on empty() here.
   EXPECT_STREQ(e.detail.original(), "\n");
   EXPECT_EQ(e.position, 0u);
}

TEST(ThrowWithExcerpt, LiteralIsTheWholeSpan) {
   // Twenty digits, so literal + 20 is the end of the text. The same range is passed twice, which
   // makes the marked part as long as the whole line.
   const char* literal = "99999999999999999999";
   RuntimeException e =
      caught([&] { RuntimeException::throwInvalidInputStringWithExcerpt(literal, literal + 20, literal, literal + 20); });
   EXPECT_EQ(norda::toString(e.state), "22P02");
   EXPECT_STREQ(e.message.original(), "invalid character in input string");
   EXPECT_EQ(std::string(e.detail.original()),
             "\nline 1, column 1: 99999999999999999999\n" + std::string(18, ' ') + "^" + std::string(19, '~'));
   // The place is told in the detail only; position stays 0 even though an excerpt was given.
   EXPECT_EQ(e.position, 0u);
}

TEST(ThrowOperationTranslation, MessagesWithoutArgumentsAreTranslatedWhenShown) {
   // Raised before any language is known, shown after: the template form translates late.
   RuntimeException e = caught(&RuntimeException::throwDiv0);
   // Stays in force until the end of the case, so it also covers the formatted message below.
   // Moving it above the first throw would still pass but would no longer show that the
   // translation happens late.
   norda::test::ScopedTranslationProvider provider(norda::i18n::findTranslation("de_DE"));
   EXPECT_STREQ(e.message.localized(), "Division durch Null");
   // The original text does not change with the language, so code that compares or matches
   // messages can use it under any provider.
   EXPECT_STREQ(e.message.original(), "division by zero");

   // This message has an argument and is raised while the provider is in force. Both texts must
   // contain s1, so the argument has to be put into the translated form and the original alike.
   RuntimeException formatted = caught([] { RuntimeException::throwSchemaDoesNotExistException("s1"); });
   EXPECT_STREQ(formatted.message.localized(), "Schema s1 existiert nicht");
   EXPECT_STREQ(formatted.message.original(), "schema s1 does not exist");
}

// Generated code binds to plain addresses: every operation it calls must work through a function pointer.
TEST(EntryPoints, CallableThroughPlainFunctionPointers) {
   // Holds a bare pointer and no std::function, so that the exact type counts. An operation that
   // gains a parameter, even one with a default value, no longer converts to void (*)() and stops
   // this table from compiling.
   struct NoArguments {
      void (*function)();
      const char* state;
   };
   const NoArguments calls[] = {{&RuntimeException::throwNullException, "23502"},
                                {&RuntimeException::throwTupleTooLargeException, "54S01"},
                                {&RuntimeException::throwScalarSubqueryNonScalarException, "21000"},
                                {&RuntimeException::throwSelectReturnedMultipleValues, "21000"},
                                {&RuntimeException::throwDiv0, "22012"},
                                {&RuntimeException::throwOverflow, "22003"},
                                {&RuntimeException::throwSetRequiresParameterName, "22004"},
                                {&RuntimeException::throwForeignKeyConstraintViolation, "23503"},
                                {&RuntimeException::throwUnexpectedNull, "42804"},
                                {&RuntimeException::throwCanceled, "57014"},
                                {&RuntimeException::throwBulkInsertNotSupported, "0A000"}};
   // caught wraps the pointer in a std::function, but the call still goes through the plain
   // address. Only the state is compared, since the table of ThrowOperation covers the messages.
   for (const NoArguments& call : calls) EXPECT_EQ(norda::toString(caught(call.function).state), call.state);

   // The pointer types spell out each parameter list, so these lines compile only while the
   // signatures match exactly. A caller that knows just the address passes its arguments by such a
   // fixed list, and a parameter that was widened or moved would reach the operation with wrong
   // values.
   void (*scanNull)(const char*, uint64_t, uint32_t) = &RuntimeException::throwExternalScanNullException;
   void (*utf8)(const char*, uint32_t) = &RuntimeException::throwInvalidUTF8SequenceException;
   void (*utf8File)(const char*, uint32_t, const char*) = &RuntimeException::throwInvalidUTF8SequenceInFileException;
   void (*utf8FileLine)(const char*, uint32_t, const char*, uint64_t) =
      &RuntimeException::throwInvalidUTF8SequenceInFileLineException;
   // Two parameters of the same type: the compiler cannot notice if their meanings are exchanged.
   // The unique rows of the table above fix which one is compared against which.
   void (*unique)(uint64_t, uint64_t) = &RuntimeException::throwUniqueConstraintViolation;
   void (*assertion)(const char*, uint32_t) = &RuntimeException::throwAssertionFailedRaw;
   EXPECT_EQ(norda::toString(caught([&] { scanNull("c", 1, 2); }).state), "23502");
   EXPECT_EQ(norda::toString(caught([&] { utf8("\xFF", 1); }).state), "22021");
   EXPECT_EQ(norda::toString(caught([&] { utf8File("\xFF", 1, "f"); }).state), "22021");
   EXPECT_EQ(norda::toString(caught([&] { utf8FileLine("\xFF", 1, "f", 2); }).state), "22021");
   // 9 against 7 takes the branch for a concurrent transaction; the state is the same in all
   // branches, so it alone is checked.
   EXPECT_EQ(norda::toString(caught([&] { unique(9, 7); }).state), "23505");
   EXPECT_EQ(norda::toString(caught([&] { assertion("oops", 4); }).state), "XX000");
}

// Generated code looks the operations up by their mangled names in the running program.
TEST(EntryPoints, ExportedUnderMangledNames) {
   // dlsym sees only the dynamic symbol table, and an executable puts its own functions there when
   // linked with -rdynamic. Looking up main tells whether that was done, so a build without it
   // skips the case instead of failing for each name.
   if (!dlsym(RTLD_DEFAULT, "main")) GTEST_SKIP() << "the test program does not export its symbols (-rdynamic)";
   struct Export {
      const char* symbol;
      // Null means that only the presence of the symbol is checked. C++ gives no way to take the
      // address of a constructor or destructor, and a pointer to a non-static member function,
      // such as original or an assignment operator, does not convert to void*.
      void* address;
   };
   // A generic lambda, because each operation has its own pointer type. Turning a function pointer
   // into void* is left to the platform by the C++ standard; POSIX systems support it, as dlsym
   // itself returns functions that way.
   auto address = [](auto function) { return reinterpret_cast<void*>(function); };
   // The names follow the Itanium C++ ABI: each part of the scope is preceded by its length, and
   // the parameter types come after the E. throwDiv0 has 9 characters and no parameters, hence
   // 9throwDiv0Ev. PKc is const char*, j is unsigned int, m is unsigned long, and S2_ repeats the
   // const char* seen before. Renaming an operation or changing a parameter type changes its
   // symbol, so the string here has to change with it, as does every caller that looks it up by
   // name.
   const Export exports[] = {
      {"_ZN5norda16RuntimeException18throwNullExceptionEv", address(&RuntimeException::throwNullException)},
      {"_ZN5norda16RuntimeException30throwExternalScanNullExceptionEPKcmj",
       address(&RuntimeException::throwExternalScanNullException)},
      {"_ZN5norda16RuntimeException27throwTupleTooLargeExceptionEv",
       address(&RuntimeException::throwTupleTooLargeException)},
      {"_ZN5norda16RuntimeException37throwScalarSubqueryNonScalarExceptionEv",
       address(&RuntimeException::throwScalarSubqueryNonScalarException)},
      {"_ZN5norda16RuntimeException33throwSelectReturnedMultipleValuesEv",
       address(&RuntimeException::throwSelectReturnedMultipleValues)},
      {"_ZN5norda16RuntimeException9throwDiv0Ev", address(&RuntimeException::throwDiv0)},
      {"_ZN5norda16RuntimeException13throwOverflowEv", address(&RuntimeException::throwOverflow)},
      {"_ZN5norda16RuntimeException29throwSetRequiresParameterNameEv",
       address(&RuntimeException::throwSetRequiresParameterName)},
      {"_ZN5norda16RuntimeException33throwInvalidUTF8SequenceExceptionEPKcj",
       address(&RuntimeException::throwInvalidUTF8SequenceException)},
      {"_ZN5norda16RuntimeException39throwInvalidUTF8SequenceInFileExceptionEPKcjS2_",
       address(&RuntimeException::throwInvalidUTF8SequenceInFileException)},
      {"_ZN5norda16RuntimeException43throwInvalidUTF8SequenceInFileLineExceptionEPKcjS2_m",
       address(&RuntimeException::throwInvalidUTF8SequenceInFileLineException)},
      {"_ZN5norda16RuntimeException30throwUniqueConstraintViolationEmm",
       address(&RuntimeException::throwUniqueConstraintViolation)},
      {"_ZN5norda16RuntimeException34throwForeignKeyConstraintViolationEv",
       address(&RuntimeException::throwForeignKeyConstraintViolation)},
      {"_ZN5norda16RuntimeException19throwUnexpectedNullEv", address(&RuntimeException::throwUnexpectedNull)},
      {"_ZN5norda16RuntimeException13throwCanceledEv", address(&RuntimeException::throwCanceled)},
      {"_ZN5norda16RuntimeException23throwAssertionFailedRawEPKcj",
       address(&RuntimeException::throwAssertionFailedRaw)},
      {"_ZN5norda16RuntimeException27throwBulkInsertNotSupportedEv",
       address(&RuntimeException::throwBulkInsertNotSupported)},
      {"_ZN5norda16RuntimeException32throwDatabasePhysicallyCorruptedESt17basic_string_viewIcSt11char_traitsIcEE",
       address(&RuntimeException::throwDatabasePhysicallyCorrupted)},
      {"_ZN5norda16RuntimeException28throwIfStackOverflowImminentEm",
       address(&RuntimeException::throwIfStackOverflowImminent)},
      {"_ZN5norda16RuntimeException15fromSystemErrorERKSt12system_errorNS_8SqlstateE",
       address(&RuntimeException::fromSystemError)},
      {"_ZNK5norda15LocalizedString8originalEv", nullptr},
      {"_ZN5norda16RuntimeExceptionC1ENS_8SqlstateEONS_15LocalizedStringE", nullptr},
      {"_ZN5norda16RuntimeExceptionC1ERKS0_", nullptr},
      {"_ZN5norda16RuntimeExceptionC1EOS0_", nullptr},
      {"_ZN5norda16RuntimeExceptionaSERKS0_", nullptr},
      {"_ZN5norda16RuntimeExceptionaSEOS0_", nullptr},
      {"_ZN5norda16RuntimeExceptionD1Ev", nullptr},
   };
   for (const Export& e : exports) {
      // Searches the program and the libraries loaded with it in the default order, and gives null
      // for a name that none of them exports.
      void* found = dlsym(RTLD_DEFAULT, e.symbol);
      // An EXPECT, so one run reports all the names that are absent; the symbol is printed because
      // the null pointer alone would not identify the row.
      EXPECT_NE(found, nullptr) << e.symbol;
      if (e.address) {
         // Finding the name is not enough: equal addresses show that it leads to the same function
         // the program calls itself, and not to a second definition in some loaded library.
         EXPECT_EQ(found, e.address) << e.symbol;
      }
   }
}

}
