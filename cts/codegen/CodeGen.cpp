// Calls of run-time functions emitted into the IR of a generated function.
#include "cts/codegen/CodeGen.hpp"

#include "cts/codegen/CodeContainer.hpp"
#include "cts/codegen/FunctionHelper.hpp"
#include "cts/codegen/ProxyMethod.hpp"
#include "cts/codegen/QueryMemoryProxy.hpp"
#include "cts/codegen/types/Type.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {

namespace {

// With the default of 0 only isTraceLevelAtLeast(0) holds. The level is read while code is
// generated, so a later change of the setting does not alter code that exists already.
Setting<unsigned> codegenTraceLevel(SettingOptions::Mutable, "codegen_trace_level", "Trace level for tracing of generated code", 0);

}

CodeGen::CodeGen(CodeContainer& container) noexcept : builder(container.getModule()), container(&container) {}

bool CodeGen::isBlockTerminated() const {
   return builder.isBlockTerminated();
}

// A block may hold only one terminator, so the branch is left out when the code emitted before has
// already ended the block, for example with unreachable.
void CodeGen::brIfOpen(ir::BlockId target) {
   if (!builder.isBlockTerminated()) builder.br(target);
}

bool CodeGen::isTraceLevelAtLeast(uint32_t level) { return codegenTraceLevel.get() >= level; }

ir::BlockId CodeGen::getCurrentBlock() const {
   return builder.currentBlock;
}

void CodeGen::setInsertBlock(ir::BlockId block) {
   // The block is moved only when there is a current block (0 means none), it is a different one,
   // and both belong to the same function. Starting blocks A, B and C in turn thus lays them out
   // in that order.
   ir::BlockId current = builder.currentBlock;
   if (current != 0 && current != block && builder.block(current).function == builder.block(block).function)
      builder.moveBlockAfter(block, current);
   builder.currentBlock = block;
}

void CodeGen::setInsertBlockNoLink(ir::BlockId block) {
   builder.currentBlock = block;
}

values::BasicBlock CodeGen::getOverflowBlock() { return getErrorBlock(false); }

values::BasicBlock CodeGen::getDivisionByZeroBlock() { return getErrorBlock(true); }

// A branch must stay inside its function, so the current helper's shared error blocks are used
// only if the helper belongs to the function the builder is in. Otherwise this call builds a block
// of its own, and a second call builds another.
values::BasicBlock CodeGen::getErrorBlock(bool divisionByZero) {
   FunctionHelper* function = container ? container->getCurrentHelper() : nullptr;
   if (function && function->getFunctionId() == builder.currentFunction()) return divisionByZero ? function->getDiv0Block() : function->getOverflowBlock();
   ir::BlockId previous = getCurrentBlock();
   values::BasicBlock block(*this, divisionByZero ? "div0" : "overflow");
   // The visit to the error block is temporary. Linking here would move it right behind the
   // current block, and linking on the way back would move the current block behind the error
   // block.
   setInsertBlockNoLink(block.getId());
   if (divisionByZero)
      proxy::RuntimeException::CthrowDiv0::call(*this);
   else
      proxy::RuntimeException::CthrowOverflow::call(*this);
   // The call before raises and does not come back, but the block still needs a terminator to be
   // well formed.
   builder.unreachable();
   setInsertBlockNoLink(previous);
   return block;
}

values::RawValue CodeGen::getFunctionPtr(ir::IRFunction function) {
   if (function == ir::IRFunction::None) return {this, builder.constPtr(nullptr)};
   return {this, builder.functionRef(function)};
}

// Only the IR values of the arguments are passed on. Up to 32 of them go into the local array and
// 33 or more into the vector; both live until the call has been emitted, so the span stays valid.
values::RawValue CodeGen::callRuntime(ir::IRFunction function, std::span<const values::RawValue> arguments) {
   // Most run-time functions take few arguments: those fit without a heap allocation.
   constexpr size_t inlineCount = 32;
   ir::IRValue inlineValues[inlineCount];
   std::vector<ir::IRValue> heapValues;
   std::span<ir::IRValue> values;
   if (arguments.size() <= inlineCount) {
      values = std::span<ir::IRValue>(inlineValues, arguments.size());
   } else {
      heapValues.resize(arguments.size());
      values = heapValues;
   }
   for (size_t i = 0; i < arguments.size(); ++i) values[i] = arguments[i].value;
   return {this, builder.call(function, values)};
}

values::RawValue CodeGen::callWithInputMode(const values::ProxyMethod& raising, const values::ProxyMethod& masking,
                                            const values::ProxyMethod& knownSafe, std::span<const values::RawValue> arguments,
                                            InputErrorMode mode, values::RawValue& failure) {
   switch (mode) {
      case InputErrorMode::KnownSafe: return callRuntime(knownSafe.declare(*this), arguments);
      case InputErrorMode::Mask: {
         const ir::Type flagType(ir::Type::Int1);
         ir::IRValue slot = builder.createAlloca(flagType, "failure");
         // The flag starts as false, so the load after the call yields false if the masking
         // function does not write it.
         builder.store(flagType, slot, builder.constInt1(false), {});
         // The arguments are a read-only view, so they are copied to append the flag's address,
         // which the masking variant expects last.
         std::vector<values::RawValue> withFlag(arguments.begin(), arguments.end());
         withFlag.push_back({this, slot});
         values::RawValue result = callRuntime(masking.declare(*this), withFlag);
         failure = {this, builder.load(flagType, slot, {})};
         return result;
      }
      case InputErrorMode::Raise:
      // A mode outside the enumeration is treated like Raise, so an input error is not dropped
      // silently. As with KnownSafe, failure keeps what the caller had in it.
      default: return callRuntime(raising.declare(*this), arguments);
   }
}

values::Ptr<values::UInt8> CodeGen::createStringConstant(std::string_view text, bool nulTerminated) {
   std::string name = "string ";
   name.append(text.substr(0, 32));
   // The first 7 characters are the prefix "string ", so the replacement starts at the copied
   // text, of which at most 32 bytes are taken. Only the name changes; the data keeps its NUL
   // bytes.
   std::replace(name.begin() + 7, name.end(), '\0', ' ');
   // A string_view need not be followed by a NUL byte. The copy guarantees one, so reading size
   // bytes stays in bounds: "abc" gives 4 bytes with the terminator and 3 without.
   std::string bytes(text);
   const uint64_t size = text.size() + (nulTerminated ? 1 : 0);
   return {this, builder.addGlobalData(ir::Type::Int8, bytes.c_str(), size, 1, name)};
}

values::RawValue CodeGen::getTypeConstant(const Type& type) {
   return {this, builder.addGlobalData(ir::Type::Int8, &type, sizeof(Type), alignof(Type), "type")};
}

values::RawValue CodeGen::emitStringAllocator() {
   // Calling an empty std::function would throw std::bad_function_call; this raises an internal
   // error with a message instead, while code is being generated.
   if (!stringAllocatorSource)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/CodeGen", "code that allocates strings was generated outside a query"));
   return {this, stringAllocatorSource()};
}


// A reused slot is the same alloca, and nothing is emitted to clear it: it may hold the previous
// user's bytes, so the caller must store before it loads. The name counts only when a new alloca
// is made.
CodeGen::StackSlot CodeGen::acquireStackSlot(const ir::Type& elementType, uint32_t count, std::string_view name, uint8_t alignment,
                                             bool reusable) {
   StackSlot result;
   // Such a slot is not entered in stackSlotsInUse, so it takes no part in the reuse.
   if (!reusable) {
      result.slot = builder.createAlloca(elementType, name, count, alignment);
      result.codegen = this;
      return result;
   }
   FreeStackSlot wanted{builder.currentFunction(), builder.registerType(elementType), count, alignment, ir::IRValue::None};
   // The slot given back last first.
   auto found = std::find_if(freeStackSlots.rbegin(), freeStackSlots.rend(), [&](const FreeStackSlot& free) {
      // An alloca is valid only in its own function, hence the function is compared along with the
      // shape.
      return free.function == wanted.function && free.typeIndex == wanted.typeIndex && free.count == wanted.count && free.alignment == wanted.alignment;
   });
   if (found != freeStackSlots.rend()) {
      wanted.slot = found->slot;
      // A reverse iterator's base() points one element further on. With a, b, c in the list and b
      // found, found.base() is c and std::next(found).base() is b, the one to erase.
      freeStackSlots.erase(std::next(found).base());
   } else {
      wanted.slot = builder.createAlloca(elementType, name, count, alignment);
   }
   // The entry must be in the map before the reserve below, which counts it: 2 free slots and 3 in
   // use reserve room for 5.
   stackSlotsInUse.emplace(wanted.slot, wanted);
   // Every slot in use may come back: its release then files it away without allocating.
   freeStackSlots.reserve(freeStackSlots.size() + stackSlotsInUse.size());
   result.slot = wanted.slot;
   result.reusable = true;
   result.codegen = this;
   return result;
}

// The source loses its code generator and its slot, so its destructor releases nothing and the
// slot is filed only once.
CodeGen::StackSlot::StackSlot(StackSlot&& other) noexcept
   : codegen(std::exchange(other.codegen, nullptr)), slot(std::exchange(other.slot, ir::IRValue::None)), reusable(other.reusable) {}

CodeGen::StackSlot& CodeGen::StackSlot::operator=(StackSlot&& other) noexcept {
   if (this != &other) {
      // The slot held so far goes back first, or it would stay in use for good. The
      // self-assignment check keeps an object from giving away its own slot here.
      release();
      codegen = std::exchange(other.codegen, nullptr);
      slot = std::exchange(other.slot, ir::IRValue::None);
      reusable = other.reusable;
   }
   return *this;
}

CodeGen::StackSlot::~StackSlot() { release(); }

// Release happens while code is generated, not when it runs: code emitted afterwards may get the
// same slot, so every use must be emitted before. The generator must outlive its slots.
void CodeGen::StackSlot::release() noexcept {
   if (!codegen || !reusable || slot == ir::IRValue::None) return;
   auto inUse = codegen->stackSlotsInUse.find(slot);
   // Room was reserved when the slot was acquired.
   codegen->freeStackSlots.push_back(inUse->second);
   // The entry is copied to the free list before it is erased, since inUse is invalid afterwards.
   // Clearing the slot then makes a second release do nothing.
   codegen->stackSlotsInUse.erase(inUse);
   slot = ir::IRValue::None;
}

}
