// Tests of the insert and delete proxies: their signatures follow the run-time functions, and the class types
// of the states are as large as the run-time objects.
#include "cts/codegen/proxy/InsertProxy.hpp"

#include "ProxyTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda::codegen {
namespace {

constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// Each row pairs a proxy with its binding, the printed result and argument types, and the IR
// parameters. The init and destroy rows leave out the last number, while all others set it to 1.
// The second number of a parameter is 0 except for the int64 of Delete's updateNullCountRaw, so
// copying the Insert row for it would fail.
TEST(InsertProxyTest, SignaturesFollowTheRunTimeFunctions) {
   using I = proxy::Insert;
   using D = proxy::Delete;
   using T = proxy::TransactionWrites;
   // These names must match the printed proxy types character for character, including the
   // namespace and the star. Delete's init differs from Insert's by the query resources between
   // state and transaction.
   const char* insert = "norda::Insert*";
   const char* remove = "norda::Delete*";
   const char* catalog = "norda::DatabaseCatalog*";
   const test::ProxyRow rows[] = {
      {I::Cinit::object(), I::Cinit::binding(), "void", {insert, "norda::Transaction*", catalog, "int32"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}},
      {I::Cdestroy::object(), I::Cdestroy::binding(), "void", {insert}, {{PTR, 0}}},
      {I::CupdateNullCountRaw::object(), I::CupdateNullCountRaw::binding(), "void", {insert, "int32", "int64"},
       {{PTR, 0}, {I32, 0}, {I64, 0}}, 1},
      {D::Cinit::object(), D::Cinit::binding(), "void", {remove, "norda::QueryResources*", "norda::Transaction*", catalog, "int32"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}},
      {D::Cdestroy::object(), D::Cdestroy::binding(), "void", {remove}, {{PTR, 0}}},
      {D::Cconsume::object(), D::Cconsume::binding(), "void", {remove, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {D::Creset::object(), D::Creset::binding(), "void", {remove}, {{PTR, 0}}, 1},
      {D::Csort::object(), D::Csort::binding(), "void", {remove}, {{PTR, 0}}, 1},
      {D::Cbegin::object(), D::Cbegin::binding(), "int64*", {remove}, {{PTR, 0}}, 1},
      {D::Cend::object(), D::Cend::binding(), "int64*", {remove}, {{PTR, 0}}, 1},
      {D::CupdateNullCountRaw::object(), D::CupdateNullCountRaw::binding(), "void", {remove, "int32", "int64"},
       {{PTR, 0}, {I32, 0}, {I64, 1}}, 1},
      {T::CprepareUndoLogging::object(), T::CprepareUndoLogging::binding(), "void", {"norda::Transaction*", "norda::Database*", "int32"},
       {{PTR, 0}, {PTR, 0}, {I32, 0}}, 1},
      {T::CprepareInsert::object(), T::CprepareInsert::binding(), "int8*", {"norda::Transaction*", "int64", "norda::Database*", "int32"},
       {{PTR, 0}, {I64, 0}, {PTR, 0}, {I32, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(InsertProxyTest, TheStatesAreAsLargeAsTheRunTimeObjects) {
   // The proxy type states its size separately from the C++ class, so a field added to the
   // run-time class can make the two diverge. Storage reserved by a smaller proxy size would be
   // overrun when the run-time object is initialized in it.
   EXPECT_EQ(proxy::Insert::getType().getSizeAndAlignment().size, sizeof(norda::Insert));
   EXPECT_EQ(proxy::Delete::getType().getSizeAndAlignment().size, sizeof(norda::Delete));
}

}
}
