// Test support for proxy units: one expected row of a proxy table (signature, symbol binding and declaration).
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/ProxyMethod.hpp"
#include "cts/codegen/builder/RuntimeFunctionBinding.hpp"
#include "infra/osdep/ExportedSymbols.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen::test {

struct ProxyRow {
   const values::ProxyMethod& proxy;
   const proxy::BoundRuntimeFunction& bound;
   std::string result;
   std::vector<std::string> arguments;
   // Kind and sign of every parameter, the object first for a member.
   std::vector<std::pair<uint8_t, uint8_t>> parameters;
   uint8_t isMember = 0;
   uint8_t resultSigned = 0;
   uint32_t attributes = 0;
};

// The signatures of the input and output members of the value run-times: from a value, from raw
// bytes, and to an output sink, with the kinds of their parameters.
struct ValueIOSignatures {
   using Kinds = std::vector<std::pair<uint8_t, uint8_t>>;
   static constexpr uint8_t PTR = ir::Type::Ptr, I32 = ir::Type::Int32, D128 = ir::Type::Data128;
   std::vector<std::string> fromValue{"norda::StringAllocator*", "norda::Type*", "data128"};
   std::vector<std::string> fromBytes{"norda::StringAllocator*", "norda::Type*", "int8*", "int32"};
   std::vector<std::string> toSink{"norda::StringAllocator*", "int8*", "int8*", "norda::Type*", "data128"};
   Kinds valueKinds{{PTR, 0}, {PTR, 0}, {D128, 0}};
   Kinds bytesKinds{{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}};
   Kinds sinkKinds{{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {D128, 0}};
};

// The proxy's signature and parameter list are the row's, its symbol leads back to its entry point,
// and it declares itself once per program with that entry point and the row's attributes.
inline void expectProxyRow(const ProxyRow& row) {
   SCOPED_TRACE(row.bound.symbol);
   values::ProxySignature signature = row.proxy.getSignature();
   EXPECT_EQ(signature.result.toString(), row.result);
   ASSERT_EQ(signature.count, row.arguments.size());
   for (size_t i = 0; i < row.arguments.size(); ++i) EXPECT_EQ(signature.arguments[i].toString(), row.arguments[i]) << i;
   ASSERT_NE(row.bound.address, nullptr);
   EXPECT_EQ(findExportedSymbol(row.bound.symbol.c_str()), row.bound.address);

   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   ir::IRFunction id = row.proxy.declare(codegen);
   EXPECT_EQ(row.proxy.declare(codegen), id);
   const ir::FunctionInfo& info = unit.ir.function(id);
   EXPECT_EQ(info.name, row.bound.symbol);
   EXPECT_EQ(info.nativeAddress, row.bound.address);
   EXPECT_EQ(info.resultPointerIndex, row.isMember);
   EXPECT_EQ(info.resultSigned, row.resultSigned);
   EXPECT_EQ(info.flags, row.attributes);
   ASSERT_EQ(info.parameters.size(), row.parameters.size());
   for (size_t i = 0; i < row.parameters.size(); ++i) {
      EXPECT_TRUE(info.parameters[i].name.empty());
      EXPECT_EQ(info.parameters[i].kind, row.parameters[i].first) << i;
      EXPECT_EQ(info.parameters[i].isSigned, row.parameters[i].second) << i;
   }
}

}
