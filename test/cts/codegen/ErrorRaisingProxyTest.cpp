// Tests of the error-raising proxies: the signatures and never-returning declarations of those that no partition
// code calls, bound to the exported throw functions, and every raise called from generated code (VM and machine
// code) against its function called directly.
#include "cts/codegen/builder/QueryMemoryProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "cts/codegen/proxy/SequenceErrorsProxy.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace norda::codegen {
namespace {

using E = proxy::RuntimeException;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;
constexpr uint32_t noReturn = ir::FunctionFlags::NoReturn;

TEST(ErrorRaisingProxyTest, SignaturesAndTheNeverReturningDeclaration) {
   // Texts cross as a pointer with an int32 length, whereas the file name is a lone pointer and so
   // has to be zero-terminated. The line number is an int64.
   const test::ProxyRow rows[] = {
      {E::CthrowSetRequiresParameterName::object(), E::CthrowSetRequiresParameterName::binding(), "void", {}, {}, 0, 0, noReturn},
      {E::CthrowUnexpectedNull::object(), E::CthrowUnexpectedNull::binding(), "void", {}, {}, 0, 0, noReturn},
      {E::CthrowAssertionFailedRaw::object(), E::CthrowAssertionFailedRaw::binding(), "void", {"int8*", "int32"}, {{PTR, 0}, {I32, 0}}, 0, 0,
       noReturn},
      {E::CthrowInvalidUTF8SequenceException::object(), E::CthrowInvalidUTF8SequenceException::binding(), "void", {"int8*", "int32"},
       {{PTR, 0}, {I32, 0}}, 0, 0, noReturn},
      {E::CthrowInvalidUTF8SequenceInFileException::object(), E::CthrowInvalidUTF8SequenceInFileException::binding(), "void",
       {"int8*", "int32", "int8*"}, {{PTR, 0}, {I32, 0}, {PTR, 0}}, 0, 0, noReturn},
      {E::CthrowInvalidUTF8SequenceInFileLineException::object(), E::CthrowInvalidUTF8SequenceInFileLineException::binding(), "void",
       {"int8*", "int32", "int8*", "int64"}, {{PTR, 0}, {I32, 0}, {PTR, 0}, {I64, 0}}, 0, 0, noReturn},
   };
   // The six raises listed here are also called in the next test. This one pins what a call cannot
   // show, the declared operand types and the flag that control does not come back.
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(ErrorRaisingProxyTest, GeneratedRaisesRaiseTheErrorsOfTheirFunctions) {
   using R = norda::RuntimeException;
   using Q = proxy::SequenceErrors;
   // Only the address enters the generated call, so the text must outlive the runs. A string
   // literal does.
   const char* column = "a_column";
   // The bytes FF and FE occur nowhere in valid UTF-8, so the text is readable for two bytes and
   // invalid from the third on.
   const std::string bytes = "ok\xFF\xFE";
   // Four here: two letters and two invalid bytes. It is narrowed to 32 bits because the proxies
   // declare the length as an int32.
   const uint32_t length = static_cast<uint32_t>(bytes.size());
   test::GeneratedCalls calls;
   // Collects pairs of a proxy and its throw function. Nothing is raised while they are added,
   // only when the checks are run at the end.
   test::ProxiedCallChecks checks(calls);
   checks.add<E::CthrowNullException>(&R::throwNullException, {{}});
   // The three operands all differ, which keeps a mix-up between them from going unnoticed
   // wherever they enter the error.
   checks.add<E::CthrowExternalScanNullException>(&R::throwExternalScanNullException, {{column, 12, 3}});
   checks.add<E::CthrowDiv0>(&R::throwDiv0, {{}});
   checks.add<E::CthrowOverflow>(&R::throwOverflow, {{}});
   // Each operand is a call of its own, so three raises are compared here, not one with three
   // operands.
   checks.add<E::CthrowIntegerOutOfRange>(&R::throwIntegerOutOfRange, {{2}, {4}, {8}});
   checks.add<E::CthrowDoubleOverflow>(&R::throwDoubleOverflow, {{}});
   checks.add<E::CthrowDoubleUnderflow>(&R::throwDoubleUnderflow, {{}});
   checks.add<E::CthrowCanceled>(&R::throwCanceled, {{}});
   checks.add<E::CthrowBulkInsertNotSupported>(&R::throwBulkInsertNotSupported, {{}});
   checks.add<E::CthrowSelectReturnedMultipleValues>(&R::throwSelectReturnedMultipleValues, {{}});
   // The same two numbers in both orders: with equal operands, a call that swapped them would look
   // right.
   checks.add<E::CthrowUniqueConstraintViolation>(&R::throwUniqueConstraintViolation, {{1, 2}, {2, 1}});
   checks.add<E::CthrowScalarSubqueryNonScalarException>(&R::throwScalarSubqueryNonScalarException, {{}});
   checks.add<E::CthrowTupleTooLargeException>(&R::throwTupleTooLargeException, {{}});
   checks.add<E::CthrowForeignKeyConstraintViolation>(&R::throwForeignKeyConstraintViolation, {{}});
   checks.add<E::CthrowSetRequiresParameterName>(&R::throwSetRequiresParameterName, {{}});
   checks.add<E::CthrowUnexpectedNull>(&R::throwUnexpectedNull, {{}});
   // Passes length 2 of the four bytes, so the message is "ok". No zero byte follows at that
   // point, so a callee that ignored the length would run on into the invalid bytes.
   checks.add<E::CthrowAssertionFailedRaw>(&R::throwAssertionFailedRaw, {{bytes.data(), 2}});
   // Here the full length is passed, so that the invalid bytes are part of the operand.
   checks.add<E::CthrowInvalidUTF8SequenceException>(&R::throwInvalidUTF8SequenceException, {{bytes.data(), length}});
   checks.add<E::CthrowInvalidUTF8SequenceInFileException>(&R::throwInvalidUTF8SequenceInFileException, {{bytes.data(), length, "in.csv"}});
   // The longest signature of the group, with pointers and integers of both widths alternating,
   // which makes it the strictest test of how operands are passed.
   checks.add<E::CthrowInvalidUTF8SequenceInFileLineException>(&R::throwInvalidUTF8SequenceInFileLineException,
                                                               {{bytes.data(), length, "in.csv", 7}});
   // These three come from a different proxy class and throw functions of a different run-time
   // class, but are checked in the same way.
   checks.add<Q::CthrowInvalidInterval>(&norda::SequenceErrors::throwInvalidInterval, {{}});
   checks.add<Q::CthrowInconclusiveIntervalDirection>(&norda::SequenceErrors::throwInconclusiveIntervalDirection, {{}});
   checks.add<Q::CthrowTimestampOutOfRange>(&norda::SequenceErrors::throwTimestampOutOfRange, {{}});
   // Every raise runs on each backend. An error has to leave the generated code and reach the
   // checks intact, or the remaining pairs would not be run.
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) { checks.run(run); });
}

}
}
