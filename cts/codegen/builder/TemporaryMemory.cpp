// The temporary-memory marks of generated functions and the scopes that set them, and the giving back of a
// tuple's temporary memory at the end of the code that computed it.
#include "cts/codegen/builder/CodeGen.hpp"

#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "ir/BlockDominance.hpp"
#include "ir/IRCodegen.hpp"

#include <exception>

namespace norda::codegen {

uint32_t* CodeGen::findTemporaryMemoryFlags() {
   if (builder.currentBlock == 0) return nullptr;
   return &temporaryMemoryFlags[builder.currentFunction()];
}

uint32_t CodeGen::getTemporaryMemoryFlags() const {
   if (builder.currentBlock == 0) return 0;
   auto found = temporaryMemoryFlags.find(builder.currentFunction());
   return found != temporaryMemoryFlags.end() ? found->second : 0;
}

bool CodeGen::useTemporaryMemory() {
   uint32_t* flags = findTemporaryMemoryFlags();
   if (!flags || !(*flags & TemporaryAllocationAllowedFlag)) return false;
   *flags |= TemporaryMemoryUsedFlag;
   return true;
}

void CodeGen::enableTemporaryMemory() {
   if (uint32_t* flags = findTemporaryMemoryFlags()) *flags |= TemporaryMemorySupportedFlag;
}

void CodeGen::emitAtEndOfBlock(ir::BlockId block, const std::function<void()>& emit) { builder.emitBeforeTerminator(block, emit); }

CodeGen::TemporaryMemorySupported::TemporaryMemorySupported(CodeGen& codegen, bool enable) : codegen(codegen) {
   uint32_t* flags = enable ? codegen.findTemporaryMemoryFlags() : nullptr;
   // The count to give back to is read where the scope begins, which a block that has ended cannot take.
   if (!flags || codegen.isBlockTerminated()) return;
   // A scope within another of the same function (a tuple's code within a loop over a block of tuples) gives
   // back what its own code took: the count it goes back to holds what the enclosing code keeps.
   savedFlags = *flags;
   *flags = (*flags | TemporaryMemorySupportedFlag) & ~uint32_t{TemporaryMemoryUsedFlag};
   changed = true;
   function = codegen.builder.currentFunction();
   ir::IRCodegen::BlockPosition begin = codegen.builder.currentPosition();
   beginBlock = begin.block;
   beginIndex = begin.index;
   unwinding = std::uncaught_exceptions();
}

CodeGen::TemporaryMemorySupported::~TemporaryMemorySupported() {
   if (!changed) return;
   uint32_t& flags = codegen.temporaryMemoryFlags[function];
   const bool used = (flags & TemporaryMemoryUsedFlag) != 0;
   flags = savedFlags;
   // A generation that fails is not continued.
   if (used && std::uncaught_exceptions() == unwinding) end();
}

void CodeGen::TemporaryMemorySupported::end() {
   ir::IRCodegen& builder = codegen.builder;
   const ir::BlockId current = builder.currentBlock;
   // Code that ends elsewhere than where its beginning leads keeps its bytes until the query's end.
   if (current == 0 || builder.currentFunction() != function || !ir::dominates(builder, beginBlock, current)) return;
   // Temporary memory is reached through the string allocator: without one, no code can have taken any.
   if (!codegen.stringAllocatorSource) return;
   ir::IRValue counter = ir::IRValue::None, mark = ir::IRValue::None;
   const ir::Type countType(ir::Type::Int32);
   builder.emitAtPosition(ir::IRCodegen::BlockPosition{beginBlock, beginIndex}, [&] {
      counter = proxy::StringRuntime::CtemporaryMemoryUse::call(codegen.emitStringAllocator()).value;
      mark = builder.load(countType, counter, {}, "temporaryMark");
   });
   codegen.emitAtEndOfBlock(current, [&] { builder.store(countType, counter, mark, {}); });
}

CodeGen::TemporaryAllocationScope::TemporaryAllocationScope(CodeGen& codegen, bool enable) : codegen(codegen) {
   uint32_t* flags = enable ? codegen.findTemporaryMemoryFlags() : nullptr;
   if (!flags || (*flags & (TemporaryMemorySupportedFlag | TemporaryAllocationAllowedFlag)) != TemporaryMemorySupportedFlag) return;
   *flags |= TemporaryAllocationAllowedFlag;
   changed = true;
   function = codegen.builder.currentFunction();
}

CodeGen::TemporaryAllocationScope::~TemporaryAllocationScope() {
   if (changed) codegen.temporaryMemoryFlags[function] &= ~uint32_t{TemporaryAllocationAllowedFlag};
}

CodeGen::TemporaryUsageTracker::TemporaryUsageTracker(CodeGen& codegen) : codegen(codegen) {
   if (uint32_t* flags = codegen.findTemporaryMemoryFlags()) {
      wasUsed = (*flags & TemporaryMemoryUsedFlag) != 0;
      *flags &= ~uint32_t{TemporaryMemoryUsedFlag};
   }
}

CodeGen::TemporaryUsageTracker::~TemporaryUsageTracker() {
   if (wasUsed)
      if (uint32_t* flags = codegen.findTemporaryMemoryFlags()) *flags |= TemporaryMemoryUsedFlag;
}

bool CodeGen::TemporaryUsageTracker::usedTemporaryMemory() const { return (codegen.getTemporaryMemoryFlags() & TemporaryMemoryUsedFlag) != 0; }

}
