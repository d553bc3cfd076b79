// Tests of the fault guard: access violations, in-page errors of mapped files and divisions by zero become seh_error.
#include "infra/osdep/SehError.hpp"

#include "infra/osdep/File.hpp"
#include "infra/osdep/MappedRegion.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <stdexcept>

namespace norda {
namespace {

// One inaccessible page, unmapped at the end.
class ForbiddenPage {
   public:
   // PROT_NONE makes reads and writes fault alike. The check is an EXPECT because ASSERT cannot be
   // used in a constructor.
   ForbiddenPage() : page(::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
      EXPECT_NE(page, MAP_FAILED);
   }
   ~ForbiddenPage() { ::munmap(page, 4096); }
   // Only computes the address; the page is touched when the caller dereferences it.
   char* at(size_t offset) const { return static_cast<char*>(page) + offset; }

   private:
   void* page;
};

// Runs the body under the guard and returns a copy of the translated error. Other exceptions pass
// through to the test.
seh_error translatedFault(const std::function<void()>& body) {
   try {
      runTranslatingSEH(body);
   } catch (const seh_error& error) {
      return error;
   }
   ADD_FAILURE() << "no fault was translated";
   // Built from empty records, so the caller can continue after the recorded failure.
   return seh_error(ExceptionRecord{}, FaultContext{});
}

TEST(SehError, ReadOfForbiddenPageIsAccessViolation) {
   ForbiddenPage page;
   // The volatile access keeps the compiler from dropping a read whose value is unused.
   auto error = translatedFault([&] { (void)*static_cast<volatile char*>(page.at(16)); });
   EXPECT_STREQ(error.what(), "EXCEPTION_ACCESS_VIOLATION");
   EXPECT_EQ(error.code(), std::error_code(static_cast<int>(exception_code::accessViolation), sehCategory()));
   EXPECT_EQ(error.faultAddress(), page.at(16));
   // The access type is 0 for a read, 1 for a write and -1 where no memory access was involved.
   EXPECT_EQ(error.accessType(), 0);
   // The status belongs to in-page errors and stays 0 for an access violation.
   EXPECT_EQ(error.inPageErrorStatus(), 0u);
}

TEST(SehError, WriteOfForbiddenPageHasWriteAccess) {
   ForbiddenPage page;
   auto error = translatedFault([&] { *static_cast<volatile char*>(page.at(8)) = 1; });
   EXPECT_EQ(error.record.code, exception_code::accessViolation);
   EXPECT_EQ(error.accessType(), 1);
   EXPECT_EQ(error.faultAddress(), page.at(8));
}

TEST(SehError, TruncatedMappedFileGivesInPageError) {
   test::TemporaryDirectory directory;
   File file;
   file.create(directory.path / "mapped", false, AccessMode::ReadWrite);
   // Two pages of 4096 bytes. The file needs its length before it is mapped and loses it only
   // afterwards: the mapping stays valid, but no file data is behind it, so a read raises SIGBUS
   // instead of SIGSEGV.
   file.truncate(8192);
   MappedRegion region(file, false, 0, 8192);
   file.truncate(0);
   // Offset 4100 is the fifth byte of the second page, so the fault address must be the exact byte
   // and not the start of the region.
   auto* byte = static_cast<volatile const char*>(region.getView()) + 4100;
   auto error = translatedFault([&] { (void)*byte; });
   EXPECT_STREQ(error.what(), "EXCEPTION_IN_PAGE_ERROR");
   EXPECT_EQ(error.faultAddress(), const_cast<const char*>(byte));
   EXPECT_EQ(error.accessType(), 0);
   // The status carries the signal's si_code, here the one for a nonexistent physical address.
   EXPECT_EQ(error.inPageErrorStatus(), static_cast<uint32_t>(BUS_ADRERR));
}

// The undefined-behaviour sanitizer would stop the division itself: the processor's fault must reach the translation.
[[gnu::noinline, gnu::no_sanitize("undefined")]] int divideSevenBy(volatile int& divisor) { return 7 / divisor; }

TEST(SehError, IntegerDivisionByZeroHasNoFaultAddress) {
   // Volatile, so the compiler can neither foresee the zero nor replace the division.
   volatile int divisor = 0;
   volatile int result = 0;
   auto error = translatedFault([&] { result = divideSevenBy(divisor); });
   EXPECT_STREQ(error.what(), "EXCEPTION_INT_DIVIDE_BY_ZERO");
   EXPECT_EQ(error.faultAddress(), nullptr);
   EXPECT_EQ(error.accessType(), -1);
   // The fault interrupts the body before the assignment.
   EXPECT_EQ(result, 0);
}

TEST(SehError, EachTranslationCarriesItsOwnCopy) {
   ForbiddenPage page;
   auto first = translatedFault([&] { (void)*static_cast<volatile char*>(page.at(1)); });
   // A second fault at another address and with another access type, before the first error is
   // read. Details kept in shared storage would now be overwritten.
   auto second = translatedFault([&] { *static_cast<volatile char*>(page.at(2)) = 0; });
   EXPECT_EQ(first.faultAddress(), page.at(1));
   EXPECT_EQ(first.accessType(), 0);
   EXPECT_EQ(second.faultAddress(), page.at(2));
   EXPECT_EQ(second.accessType(), 1);
}

TEST(SehError, OtherExceptionsPassAndTheGuardEnds) {
   // An ordinary C++ exception must leave the guard with its own type.
   EXPECT_THROW(runTranslatingSEH([] { throw std::runtime_error("plain"); }), std::runtime_error);
   // A fault of an inner guard reaches only the inner one; the outer call returns normally.
   ForbiddenPage page;
   // Set inside the handler, so it also proves that the error can be caught as signal_error and
   // not just as seh_error.
   bool innerCaught = false;
   runTranslatingSEH([&] {
      try {
         runTranslatingSEH([&] { (void)*static_cast<volatile char*>(page.at(0)); });
      } catch (const signal_error& error) {
         innerCaught = error.faultAddress() == page.at(0);
      }
   });
   EXPECT_TRUE(innerCaught);
}

TEST(SehError, FunctionObjectIsDestroyedAfterAFault) {
   ForbiddenPage page;
   auto owned = std::make_shared<int>(1);
   std::weak_ptr<int> watch = owned;
   // The closure holds the only shared_ptr. Had the fault skipped a destructor of the function
   // object or of a copy, the count would stay above zero and the weak_ptr would not expire.
   EXPECT_THROW(runTranslatingSEH([&page, held = std::move(owned)] { (void)*static_cast<volatile char*>(page.at(0)); }), seh_error);
   EXPECT_TRUE(watch.expired());
}

TEST(SehErrorDeathTest, BreakpointIsNotTranslated) {
   // int3 raises SIGTRAP, which the guard leaves alone, so the process dies from the signal.
   // EXPECT_EXIT runs it in a child process.
   EXPECT_EXIT(runTranslatingSEH([] { __asm__ volatile("int3"); }), testing::KilledBySignal(SIGTRAP), "");
}

struct NameCase {
   const char* name;
   // Unsigned, because the codes from 0x80000000 upward do not fit a positive int.
   uint32_t code;
   const char* text;
};

class SehExceptionNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SehExceptionNameTest, NamesTheCode) {
   EXPECT_EQ(sehExceptionName(GetParam().code), GetParam().text);
   // An error_code value is an int, so 0xC0000005 arrives as -1073741819. The category must turn
   // it back into the unsigned code before looking up the name.
   EXPECT_EQ(sehCategory().message(static_cast<int>(GetParam().code)), GetParam().text);
}

// Unknown codes are printed as eight lowercase hex digits, padded with zeros: 0x1234 becomes
// 0x00001234.
INSTANTIATE_TEST_SUITE_P(Codes, SehExceptionNameTest,
   testing::Values(NameCase{"AccessViolation", 0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
      NameCase{"InPageError", 0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
      NameCase{"StackOverflow", 0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
      NameCase{"Misalignment", 0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      NameCase{"Unknown", 0x1234, "SEH Exception 0x00001234"},
      NameCase{"UnknownWide", 0xE06D7363, "SEH Exception 0xe06d7363"}),
   [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(SehErrorCategory, NameAndConditions) {
   EXPECT_STREQ(sehCategory().name(), "seh");
   auto condition = sehCategory().default_error_condition(5);
   EXPECT_EQ(condition.value(), 5);
   // Categories are identified by address. Keeping its own category stops code 5 from comparing
   // equal to the system error with the same number.
   EXPECT_EQ(&condition.category(), &sehCategory());
}

}
}
