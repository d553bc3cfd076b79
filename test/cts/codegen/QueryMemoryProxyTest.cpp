// Tests of the proxies of the query's memory region and of the per-thread bump allocators: their table, the one
// declaration that both typings of a region function share, and generated code (VM and machine code) that takes
// and gives back blocks of the query's region and empties the calling thread's bump allocator.
#include "cts/codegen/QueryContextProxy.hpp"
#include "cts/codegen/QueryMemoryProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/Lambda.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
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
   ir::test::UnitBuilder unit{{{"input", PTR, 0}}, true, I64};
   CodeGen codegen{unit.ir};
   ir::IRCodegen& ir = unit.ir;
   std::vector<ir::IRFunction> functions;
   using V = values::RawValue;
   auto define = [&](const char* name, auto body) {
      ir::IRFunction function = unit.function;
      if (!functions.empty()) {
         const std::vector<ir::ParameterInfo> parameters{{"input", PTR, 0}};
         function = ir.defineFunction(name, I64, parameters);
         ir.currentBlock = ir.createBlock("entry", function);
      }
      const ir::IRValue at[] = {ir.constInt64(8)};
      const ir::IRValue resources = ir.load(ir::Type(ir::Type::Ptr), ir.getArgument(0), {});
      const ir::IRValue block = ir.load(ir::Type(ir::Type::Ptr), ir.gep(ir::Type(ir::Type::Int8), ir.getArgument(0), at), {});
      ir.ret(body(V{&codegen, resources}, V{&codegen, proxy::emitQueryMemoryAddress(codegen, resources)}, V{&codegen, block}));
      functions.push_back(function);
      return function;
   };
   auto constant = [&](int64_t value) { return V{&codegen, ir.constInt64(value)}; };
   auto flag = [&](bool value) { return V{&codegen, ir.constInt1(value)}; };
   // Zero-filled blocks of 40 bytes from the query's region, through either typing and form, and their release.
   const ir::IRFunction take = define("take", [&](V, V memory, V) { return ir.ptr2int(X::Callocate::call(memory, constant(40), flag(true), flag(false)).value); });
   const ir::IRFunction give = define("give", [&](V, V memory, V block) {
      X::Cdeallocate::call(memory, block, constant(40));
      return ir.constInt64(0);
   });
   const ir::IRFunction takeLocked = define("takeLocked", [&](V, V memory, V) {
      return ir.ptr2int(R::CallocateLocked::call(memory, constant(40), flag(true), flag(false)).value);
   });
   const ir::IRFunction giveLocked = define("giveLocked", [&](V, V memory, V block) {
      R::CdeallocateLocked::call(memory, block, constant(40));
      return ir.constInt64(0);
   });
   const ir::IRFunction empty = define("empty", [&](V resources, V, V) {
      V bump = proxy::QueryResources::CgetThreadBumpAllocator::call(resources);
      proxy::BumpAllocator::CreleaseAll::call(bump);
      return ir.ptr2int(bump.value);
   });

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
   test::runOnVMThread([&] {
      for (Backend* backend : {static_cast<Backend*>(&vm), static_cast<Backend*>(&llvm)}) {
         SCOPED_TRACE(backend == &vm ? "VM" : "machine code");
         backend->compile(ir, functions, nullptr);
         auto run = [&](ir::IRFunction function, void* block = nullptr) {
            Input input{&resources, block};
            return TypedLambda<uint64_t(void*)>(backend->getFunction(function))(&input);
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
      }
   });
}

}
}
