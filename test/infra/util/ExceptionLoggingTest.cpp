// Tests of exception logging: level choice, "runtime-exception" records, suppression and the unsafe-function wrapper.
#include "infra/util/RuntimeException.hpp"

#include "infra/osdep/SehError.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace norda;
using namespace norda::logging;

namespace {

// Checks what reaches the log when errors are raised, by calling the logging entry points of
// RuntimeException and reading the JSON records back through a LogCapture. The tests that read
// records create the capture before the action, let the Log object end, and then look records up
// by key and inspect the fields under "v". Table-driven suites cover the level choice, the wrapper
// around unsafe functions and the output for seh_error objects. Plain tests cover suppression,
// system errors and the stack setting, the last two of which reach beyond the logging call itself:
// one throws, the other changes a global setting.
struct LevelCase {
   const char* name;
   ErrorSeverity severity;
   Sqlstate state;
   Level expected;
};

class PickLogLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(PickLogLevel, FromSeverityAndState) {
   EXPECT_EQ(RuntimeException::pickLogLevel(GetParam().severity, GetParam().state), GetParam().expected);
}

// Severity and state both count. XX000 gives error at severity Error but info as a Notice, while
// 58S01 stays at info even as a Panic. The name of each case becomes the test's suffix, so it has
// to be a unique identifier.
INSTANTIATE_TEST_SUITE_P(Cases, PickLogLevel,
   testing::Values(LevelCase{"DivisionByZeroIsInfo", ErrorSeverity::Error, makeSqlstate("22012"), Level::info},
      LevelCase{"NoticeIsInfo", ErrorSeverity::Notice, makeSqlstate("XX000"), Level::info},
      LevelCase{"InternalErrorIsError", ErrorSeverity::Error, makeSqlstate("XX000"), Level::error},
      LevelCase{"OutOfMemoryIsError", ErrorSeverity::Fatal, makeSqlstate("53200"), Level::error},
      LevelCase{"SyntaxErrorIsInfo", ErrorSeverity::Error, makeSqlstate("42601"), Level::info},
      LevelCase{"LastOfTheTableIsInfo", ErrorSeverity::Panic, makeSqlstate("58S01"), Level::info},
      LevelCase{"SuccessIsInfo", ErrorSeverity::Error, makeSqlstate("00000"), Level::info}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(LogEx, WritesStateAndUntranslatedMessage) {
   test::LogCapture capture;
   RuntimeException exception(makeSqlstate("22012"), LocalizedString::fromText("division by zero"));
   { auto log = RuntimeException::logEx(exception); EXPECT_TRUE(log.active); }
   // The Log returned by logEx lived only in the block above, so it is destroyed before its record
   // is looked up.
   auto record = capture.only("runtime-exception");
   EXPECT_EQ(record->findChild("sev").readString(), "info");
   // Comparing the whole printed object also pins the order of the fields and fails on an
   // additional one, such as frames.
   EXPECT_EQ(record->findChild("v").print(), R"({"error": "22012", "msg": "division by zero"})");
}

// Three further messages are tried around one suppression: "expected" inside it, "other thread"
// from a second thread while it is in force, and "after" once it has ended. Two records have to
// remain, which shows that the effect is bound to both the scope and the thread.
TEST(LogEx, SuppressedOnTheSameThreadOnly) {
   test::LogCapture capture;
   {
      // This has to be a named local. A temporary would be destroyed at the semicolon and suppress
      // nothing below.
      RuntimeException::SuppressLogging suppress;
      EXPECT_FALSE(RuntimeException::logEx(makeSqlstate("22000"), LocalizedString::fromText("expected"), nullptr).active);
      std::thread other([] { RuntimeException::logEx(makeSqlstate("22000"), LocalizedString::fromText("other thread"), nullptr); });
      // Joining here keeps the other thread's call within the lifetime of suppress, and puts its
      // record ahead of "after", which the indexes below depend on.
      other.join();
   }
   RuntimeException::logEx(makeSqlstate("22000"), LocalizedString::fromText("after"), nullptr);
   auto records = capture.records("runtime-exception");
   ASSERT_EQ(records.size(), 2u);
   EXPECT_EQ(records[0]->findChild("v").findChild("msg").readString(), "other thread");
   EXPECT_EQ(records[1]->findChild("v").findChild("msg").readString(), "after");
}

// The exception carries the given state and message, while the errno is looked for in the logged
// record, under "exception". Both have to come from the one call.
TEST(LogEx, ThrowFromSystemErrorLogsTheErrorAndThrowsTheMessage) {
   test::LogCapture capture;
   try {
      RuntimeException::throwFromSystemError(makeSqlstate("58030"), LocalizedString::fromText("cannot read the file"),
         std::system_error(EACCES, std::generic_category(), "open()"));
      // FAIL returns from the test, so the record checks below run only after the expected
      // exception was caught.
      FAIL() << "no exception";
   } catch (const RuntimeException& e) {
      EXPECT_STREQ(e.message.original(), "cannot read the file");
      EXPECT_EQ(e.state, makeSqlstate("58030"));
   }
   auto record = capture.only("runtime-exception");
   auto& value = record->findChild("v");
   EXPECT_EQ(value.findChild("error").readString(), "58030");
   EXPECT_EQ(value.findChild("msg").readString(), "cannot read the file");
   EXPECT_EQ(value.findChild("exception").findChild("error-code").readInt(), EACCES);
}

TEST(LogEx, StackOnErrorAddsFrames) {
   test::LogCapture capture;
   auto* setting = GlobalSettings::lookupSetting("log_stack_on_error");
   // A fatal assertion, since the pointer is dereferenced below.
   ASSERT_NE(setting, nullptr);
   RuntimeException::logEx(makeSqlstate("XX000"), LocalizedString::fromText("without stack"), nullptr);
   setting->setAnyValue(std::any(true));
   RuntimeException::logEx(makeSqlstate("XX000"), LocalizedString::fromText("with stack"), nullptr);
   // The setting belongs to the process, not to this test. It is reset before the fatal assertion
   // on the record count, which could otherwise leave the test early with stack logging still on.
   setting->resetToDefault();
   auto records = capture.records("runtime-exception");
   ASSERT_EQ(records.size(), 2u);
   // tryFindChild gives null for an absent key, which is the expected outcome for the first
   // record.
   EXPECT_EQ(records[0]->findChild("v").tryFindChild("frames"), nullptr);
   EXPECT_GT(records[1]->findChild("v").findChild("frames").size(), 0u);
}

struct UnsafeCase {
   const char* name;
   std::function<void()> function;
   // The key of the one record written, or null for none.
   const char* key;
   // The expected "error" field. Null means that it is not checked, and also that the text is
   // looked up under "reason" instead of "msg".
   const char* state;
   const char* message;
};

class UnsafeFunction : public testing::TestWithParam<UnsafeCase> {};

// The cases throw unrelated types, an int among them, so catch (...) is needed and only the fact
// of a rethrow is noted. That the type survives is checked in RethrowsTheSameException.
TEST_P(UnsafeFunction, LogsAndRethrowsUnchanged) {
   auto& c = GetParam();
   test::LogCapture capture;
   bool rethrown = false;
   try {
      RuntimeException::logExceptionOfUnsafeFunction(c.function);
   } catch (...) {
      rethrown = true;
   }
   EXPECT_TRUE(rethrown);
   auto runtime = capture.records("runtime-exception");
   auto system = capture.records("system-error");
   // With a null key neither kind of record may appear: a RuntimeException passes through the
   // wrapper without being logged by it.
   if (!c.key) {
      EXPECT_TRUE(runtime.empty());
      EXPECT_TRUE(system.empty());
      return;
   }
   // The key is turned into a std::string because == on two char pointers would compare addresses.
   // The reference binds to one of the two vectors above without copying records.
   auto& records = std::string(c.key) == "system-error" ? system : runtime;
   ASSERT_EQ(records.size(), 1u);
   auto& value = records[0]->findChild("v");
   if (c.state) {
      EXPECT_EQ(value.findChild("error").readString(), c.state);
   }
   auto* message = value.tryFindChild(c.state ? "msg" : "reason");
   ASSERT_NE(message, nullptr);
   EXPECT_EQ(message->readString(), c.message);
}

// A bad_alloc becomes 53200 with a fixed text and an invalid_argument HY000 with its own what()
// text. An int has no text to offer and gets a general message. A system_error is a std::exception
// too, yet has its own key, so it must be told apart from the general case.
INSTANTIATE_TEST_SUITE_P(Throws, UnsafeFunction,
   testing::Values(
      UnsafeCase{"RuntimeExceptionIsNotLogged", [] { throw RuntimeException(makeSqlstate("22000"), LocalizedString::fromText("x")); },
         nullptr, nullptr, nullptr},
      UnsafeCase{"BadAlloc", [] { throw std::bad_alloc(); }, "runtime-exception", "53200",
         "Norda was unable to allocate enough memory."},
      UnsafeCase{"SystemError", [] { throw std::system_error(EPERM, std::generic_category(), "kill()"); }, "system-error",
         nullptr, "Unhandled error during function execution"},
      UnsafeCase{"StandardException", [] { throw std::invalid_argument("bad argument"); }, "runtime-exception", "HY000",
         "bad argument"},
      UnsafeCase{"AnythingElse", [] { throw 42; }, "runtime-exception", "HY000", "Unhandled error during function execution"}),
   [](const auto& info) { return std::string(info.param.name); });

// EXPECT_THROW matches by type, so a wrapped or converted exception would fail here. A function
// that returns normally must not make the wrapper throw.
TEST(UnsafeFunction, RethrowsTheSameException) {
   EXPECT_THROW(RuntimeException::logExceptionOfUnsafeFunction([] { throw std::out_of_range("r"); }), std::out_of_range);
   EXPECT_THROW(RuntimeException::logExceptionOfUnsafeFunction([] { throw 7; }), int);
   EXPECT_NO_THROW(RuntimeException::logExceptionOfUnsafeFunction([] {}));
}

// A streamed exception becomes a nested "exception" object with "code" and "message", unlike the
// "error" and "msg" that logEx writes directly under "v".
TEST(LogRuntimeException, StreamedAsCodeAndMessage) {
   test::LogCapture capture;
   {
      // The block ends the Log's life before the capture is read.
      Log log(Level::error, "caught");
      log << RuntimeException(makeSqlstate("42P01"), LocalizedString::fromText("relation does not exist"));
   }
   EXPECT_EQ(capture.only("caught")->findChild("v").print(),
      R"({"exception": {"code": "42P01", "message": "relation does not exist"}})");
}

struct SehCase {
   const char* name;
   uint32_t code;
   uint32_t flags;
   uint64_t address;
   std::vector<uint64_t> parameters;
   // The "exception" object as printed.
   const char* expected;
};

class SehErrorEntry : public testing::TestWithParam<SehCase> {};

TEST_P(SehErrorEntry, WritesTheCodeAndTheDetailsPresent) {
   auto& c = GetParam();
   ExceptionRecord record;
   record.code = c.code;
   record.flags = c.flags;
   record.address = c.address;
   // numberParameters is the write index and ends up as the count. It is not set beforehand, so
   // the loop relies on a new ExceptionRecord starting at zero.
   for (uint64_t parameter : c.parameters) record.parameters[record.numberParameters++] = parameter;
   test::LogCapture capture;
   {
      Log log(Level::error, "fault");
      // The static type is the base class, so "seh_error" in the output has to come from the
      // object's dynamic type. The temporary lives until the end of the whole statement.
      log << static_cast<const std::exception&>(seh_error(record, FaultContext{}));
   }
   EXPECT_EQ(capture.only("fault")->findChild("v").findChild("exception").print(), c.expected);
}

// The first parameter selects the operation: 0 is read, 1 write, 8 a DEP violation, and 3 prints
// as "invalid". The second is the address and the third, for in-page errors, the status. Zero
// values of address, status, flags and exception address are left out of the named fields, but
// zeros stay in "exception-information", which lists the parameters as given.
INSTANTIATE_TEST_SUITE_P(Faults, SehErrorEntry,
   testing::Values(
      SehCase{"WriteAccessViolation", exception_code::accessViolation, 0, 0x401000, {1, 0xdead0},
         R"({"type": "seh_error", "number": "EXCEPTION_ACCESS_VIOLATION", "address": "0x00000000000dead0", )"
         R"("operation": "write", "exception-address": "0x0000000000401000", )"
         R"("exception-information": ["0x0000000000000001", "0x00000000000dead0"]})"},
      SehCase{"ReadOfNullHasNoAddress", exception_code::accessViolation, 0, 0x401000, {0, 0},
         R"({"type": "seh_error", "number": "EXCEPTION_ACCESS_VIOLATION", "operation": "read", )"
         R"("exception-address": "0x0000000000401000", "exception-information": ["0x0000000000000000", "0x0000000000000000"]})"},
      SehCase{"ExecutionIsADepViolation", exception_code::accessViolation, 0, 0x7000, {8, 0x7000},
         R"({"type": "seh_error", "number": "EXCEPTION_ACCESS_VIOLATION", "address": "0x0000000000007000", )"
         R"("operation": "DEP violation", "exception-address": "0x0000000000007000", )"
         R"("exception-information": ["0x0000000000000008", "0x0000000000007000"]})"},
      SehCase{"InPageErrorWithStatus", exception_code::inPageError, 1, 0x402000, {0, 0x5000, 2},
         R"({"type": "seh_error", "number": "EXCEPTION_IN_PAGE_ERROR", "address": "0x0000000000005000", )"
         R"("ntstatus": "0x0000000000000002", "operation": "read", "flags": "0x0000000000000001", )"
         R"("exception-address": "0x0000000000402000", )"
         R"("exception-information": ["0x0000000000000000", "0x0000000000005000", "0x0000000000000002"]})"},
      SehCase{"UnknownOperationIsInvalid", exception_code::inPageError, 0, 0, {3, 0x5000, 0},
         R"({"type": "seh_error", "number": "EXCEPTION_IN_PAGE_ERROR", "address": "0x0000000000005000", )"
         R"("operation": "invalid", "exception-information": ["0x0000000000000003", "0x0000000000005000", "0x0000000000000000"]})"},
      SehCase{"DivisionHasOnlyItsCode", exception_code::integerDivideByZero, 0, 0, {},
         R"({"type": "seh_error", "number": "EXCEPTION_INT_DIVIDE_BY_ZERO"})"}),
   [](const auto& info) { return std::string(info.param.name); });

}
