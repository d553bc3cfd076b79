// Tests of the proxies of the query's memory region and of the per-thread bump allocators: their table, the one
// declaration that both typings of a region function share, and generated code (VM and machine code) that takes
// and gives back blocks of the query's region and empties the calling thread's bump allocator.
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using R = proxy::MemoryRegion;
using X = proxy::ExternalMemoryRegion;
constexpr uint8_t I1 = ir::Type::Int1, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(QueryMemoryProxyTest, TheRegionFunctionsTakeTheirObjectTypedEitherWay) {
   const std::vector<std::pair<uint8_t, uint8_t>> allocation{{PTR, 0}, {I64, 0}, {I1, 0}, {I1, 0}}, release{{PTR, 0}, {PTR, 0}, {I64, 0}};
   auto allocate = [](const char* object) { return std::vector<std::string>{object, "int64", "int1", "int1"}; };
   auto deallocate = [](const char* object) { return std::vector<std::string>{object, "int8*", "int64"}; };
   const char* region = "norda::MemoryRegion*";
   const char* external = "norda::ExternalMemoryRegion*";
   const test::ProxyRow rows[] = {
      {R::Callocate::object(), R::Callocate::binding(), "int8*", allocate(region), allocation, 1},
      {R::Cdeallocate::object(), R::Cdeallocate::binding(), "void", deallocate(region), release, 1},
      {R::CallocateLocked::object(), R::CallocateLocked::binding(), "int8*", allocate(region), allocation, 1},
      {R::CdeallocateLocked::object(), R::CdeallocateLocked::binding(), "void", deallocate(region), release, 1},
      {X::Callocate::object(), X::Callocate::binding(), "int8*", allocate(external), allocation, 1},
      {X::Cdeallocate::object(), X::Cdeallocate::binding(), "void", deallocate(external), release, 1},
      {X::CallocateLocked::object(), X::CallocateLocked::binding(), "int8*", allocate(external), allocation, 1},
      {X::CdeallocateLocked::object(), X::CdeallocateLocked::binding(), "void", deallocate(external), release, 1},
      {proxy::QueryResources::CgetThreadBumpAllocator::object(), proxy::QueryResources::CgetThreadBumpAllocator::binding(),
       "norda::BumpAllocator*", {"norda::QueryResources*"}, {{PTR, 0}}, 1},
      {proxy::BumpAllocator::CreleaseAll::object(), proxy::BumpAllocator::CreleaseAll::binding(), "void", {"norda::BumpAllocator*"},
       {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
   EXPECT_EQ(proxy::QueryResources::getType().getMembers()[proxy::QueryResources::memory.index], X::getType());
   EXPECT_EQ(X::getType().getSizeAndAlignment().size, sizeof(norda::ExternalMemoryRegion));
   EXPECT_EQ(proxy::BumpAllocator::getType().getSizeAndAlignment().size, sizeof(norda::BumpAllocator));
   EXPECT_EQ(uint32_t{1} << proxy::BumpAllocator::getType().getSizeAndAlignment().alignment, alignof(norda::BumpAllocator));
}

TEST(QueryMemoryProxyTest, BothTypingsOfARegionFunctionDeclareItOnce) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   EXPECT_EQ(X::Callocate::object().declare(codegen), R::Callocate::object().declare(codegen));
   EXPECT_EQ(X::Cdeallocate::object().declare(codegen), R::Cdeallocate::object().declare(codegen));
   EXPECT_EQ(R::CallocateLocked::object().declare(codegen), X::CallocateLocked::object().declare(codegen));
   EXPECT_EQ(R::CdeallocateLocked::object().declare(codegen), X::CdeallocateLocked::object().declare(codegen));
   EXPECT_NE(R::Callocate::object().declare(codegen), R::CallocateLocked::object().declare(codegen));
}

// What the generated functions read: the query resources and a block.
struct Input {
   QueryResources* resources;
   void* block;
};

TEST(QueryMemoryProxyTest, GeneratedCodeTakesRegionBlocksAndEmptiesTheThreadsBumpAllocator) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   // body(resources, the address of their memory, block)
   auto define = [&](auto body) {
      return calls.define([&] {
         const V resources = calls.load(0, ir::Type::Ptr);
         return body(resources, calls.value(proxy::emitQueryMemoryAddress(calls.codegen, resources.value)), calls.load(8, ir::Type::Ptr));
      });
   };
   auto constant = [&](int64_t value) { return calls.value(ir.constInt64(value)); };
   auto flag = [&](bool value) { return calls.value(ir.constInt1(value)); };
   // Zero-filled blocks of 40 bytes from the query's region, through either typing and form, and their release.
   const ir::IRFunction take = define([&](V, V memory, V) { return ir.ptr2int(X::Callocate::call(memory, constant(40), flag(true), flag(false)).value); });
   const ir::IRFunction give = define([&](V, V memory, V block) { return X::Cdeallocate::call(memory, block, constant(40)), ir::IRValue::None; });
   const ir::IRFunction takeLocked = define([&](V, V memory, V) {
      return ir.ptr2int(R::CallocateLocked::call(memory, constant(40), flag(true), flag(false)).value);
   });
   const ir::IRFunction giveLocked = define([&](V, V memory, V block) { return R::CdeallocateLocked::call(memory, block, constant(40)), ir::IRValue::None; });
   const ir::IRFunction empty = define([&](V resources, V, V) {
      V bump = proxy::QueryResources::CgetThreadBumpAllocator::call(resources);
      proxy::BumpAllocator::CreleaseAll::call(bump);
      return ir.ptr2int(bump.value);
   });

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      auto run = [&](ir::IRFunction function, void* block = nullptr) {
         Input input{&resources, block};
         return call(function, &input);
      };
      for (auto [allocate, release] : {std::pair{take, give}, std::pair{takeLocked, giveLocked}}) {
         auto* block = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(run(allocate)));
         ASSERT_NE(block, nullptr);
         EXPECT_EQ(std::vector<uint8_t>(block, block + 40), std::vector<uint8_t>(40, 0));
         std::memset(block, 0xAB, 40);
         run(release, block);
         // A block given back is the next one of its size handed out, zero-filled again.
         auto* again = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(run(allocate)));
         EXPECT_EQ(again, block);
         EXPECT_EQ(std::vector<uint8_t>(again, again + 40), std::vector<uint8_t>(40, 0));
         run(release, again);
      }
      BumpAllocator& bump = resources.getThreadBumpAllocator();
      ASSERT_NE(bump.allocate(100), nullptr);
      EXPECT_EQ(run(empty), reinterpret_cast<uintptr_t>(&bump));
      EXPECT_EQ(bump.used, 0u);
   });
}

}
}
