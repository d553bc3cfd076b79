// Tests of the update proxies: their signatures follow the run-time functions, and the class type of the state
// is as large as the run-time object.
#include "cts/codegen/proxy/UpdateProxy.hpp"

#include "ProxyTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda::codegen {
namespace {

constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// Parameters are listed twice in the same order, by type name and by kind. Pointers share one
// kind, so only the names tell them apart, and a changed signature needs both lists changed.
TEST(UpdateProxyTest, SignaturesFollowTheRunTimeFunctions) {
   using U = proxy::Update;
   const char* update = "norda::Update*";
   // The rows of Cinit and Cdestroy leave out the closing number, so that member keeps its
   // default.
   const test::ProxyRow rows[] = {
      {U::Cinit::object(), U::Cinit::binding(), "void", {update, "norda::QueryResources*", "norda::Transaction*", "norda::DatabaseCatalog*", "int32"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}},
      {U::Cdestroy::object(), U::Cdestroy::binding(), "void", {update}, {{PTR, 0}}},
      {U::Cstore::object(), U::Cstore::binding(), "int8*", {update, "int64", "int64"}, {{PTR, 0}, {I64, 0}, {I64, 0}}, 1},
      {U::Creset::object(), U::Creset::binding(), "void", {update}, {{PTR, 0}}, 1},
      {U::Csort::object(), U::Csort::binding(), "void", {update}, {{PTR, 0}}, 1},
      {U::Cbegin::object(), U::Cbegin::binding(), "int64**", {update}, {{PTR, 0}}, 1},
      {U::Cend::object(), U::Cend::binding(), "int64**", {update}, {{PTR, 0}}, 1},
      {U::CupdateNullCountRaw::object(), U::CupdateNullCountRaw::binding(), "void", {update, "int32", "int64"},
       {{PTR, 0}, {I32, 0}, {I64, 1}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// If the sizes differed, memory reserved by the proxy's type would not match the object built in
// it. A member added to the run-time class must show in the proxy's type too; only the size is
// compared, not the alignment.
TEST(UpdateProxyTest, TheStateIsAsLargeAsTheRunTimeObject) {
   EXPECT_EQ(proxy::Update::getType().getSizeAndAlignment().size, sizeof(norda::Update));
}

}
}
