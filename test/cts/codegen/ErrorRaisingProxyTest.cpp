// Tests of the error-raising proxies that no partition code calls: their signatures and never-returning
// declarations, bound to the exported throw functions.
#include "cts/codegen/QueryMemoryProxy.hpp"

#include "ProxyTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace norda::codegen {
namespace {

using E = proxy::RuntimeException;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;
constexpr uint32_t noReturn = ir::FunctionFlags::NoReturn;

TEST(ErrorRaisingProxyTest, SignaturesAndTheNeverReturningDeclaration) {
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
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

}
}
