// Calls of run-time functions emitted into the IR of a generated function.
#include "cts/codegen/builder/CodeGen.hpp"

#include "cts/codegen/builder/ByteaRuntimeProxy.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/ProxyMethod.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace norda::codegen {

namespace {

Setting<unsigned> codegenTraceLevel(SettingOptions::Mutable, "codegen_trace_level", "Trace level for tracing of generated code", 0);

}

CodeGen::CodeGen(CodeContainer& container) noexcept : builder(container.getModule()), container(&container) {}

values::RawValue CodeGen::getArgument(uint32_t i) {
   const ir::FunctionInfo& function = builder.function(builder.currentFunction());
   if (i >= function.argumentValues.size())
      throw std::out_of_range("parameter " + std::to_string(i) + " of a function of " + std::to_string(function.argumentValues.size()));
   return {this, function.argumentValues[i]};
}

bool CodeGen::isBlockTerminated() const {
   return builder.isBlockTerminated();
}

ir::IRValue CodeGen::br(ir::BlockId target) { return builder.br(target); }

ir::IRValue CodeGen::condBr(values::UInt1 condition, ir::BlockId whenTrue, ir::BlockId whenFalse) {
   return builder.condBr(condition.value, whenTrue, whenFalse);
}

void CodeGen::brIfOpen(ir::BlockId target) {
   if (!builder.isBlockTerminated()) br(target);
}

void CodeGen::branchIfTrue(values::UInt1 condition, ir::BlockId target) {
   values::BasicBlock next(*this, "cont");
   condBr(condition, target, next.getId());
   setInsertBlock(next.getId());
}

values::RawValue CodeGen::createPhi(const ir::Type& type, uint32_t count, std::string_view name) {
   return {this, builder.phi(type.isPointer() ? ir::Type::Ptr : type.getKind(), count, name)};
}

void CodeGen::setPhiIncoming(values::RawValue phi, uint32_t index, values::RawValue value, ir::BlockId block) {
   builder.setPhiIncoming(phi.value, index, value.value, block);
}

void CodeGen::createSwitch(values::RawValue value, ir::BlockId defaultBlock, std::span<const SwitchCase> cases) {
   // Constants are one value each in the builder, so equal constants have equal values.
   std::vector<std::pair<ir::IRValue, ir::BlockId>> targets;
   targets.reserve(cases.size());
   std::unordered_set<ir::IRValue> seen;
   for (const auto& [constant, block] : cases)
      if (seen.insert(constant.value).second) targets.emplace_back(constant.value, block);
   builder.switchOn(value.value, defaultBlock, targets);
}

void CodeGen::ret(values::RawValue value) { builder.ret(value.value); }

void CodeGen::retVoid() { builder.retVoid(); }

void CodeGen::unreachable() { builder.unreachable(); }

bool CodeGen::isTraceLevelAtLeast(uint32_t level) { return codegenTraceLevel.get() >= level; }

ir::BlockId CodeGen::getCurrentBlock() const {
   return builder.currentBlock;
}

void CodeGen::setInsertBlock(ir::BlockId block) {
   ir::BlockId current = builder.currentBlock;
   if (current != 0 && current != block && builder.block(current).function == builder.block(block).function)
      builder.moveBlockAfter(block, current);
   builder.currentBlock = block;
}

void CodeGen::setInsertBlockNoLink(ir::BlockId block) {
   builder.currentBlock = block;
}

void CodeGen::emitInBlock(ir::BlockId block, const std::function<void()>& generator) {
   const ir::BlockId saved = getCurrentBlock();
   setInsertBlock(block);
   generator();
   setInsertBlockNoLink(saved);
}

values::BasicBlock CodeGen::getOverflowBlock() { return getErrorBlock(ErrorExit::Overflow); }

values::BasicBlock CodeGen::getDivisionByZeroBlock() { return getErrorBlock(ErrorExit::Div0); }

void CodeGen::checkCancelation(values::RawValue queryResources) {
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(proxy::QueryResources::cancelation.index))};
   ir::IRValue flagPointer = builder.load(ir::Type(ir::Type::Ptr),
                                          builder.gep(proxy::QueryResources::getType(), queryResources.value, path, proxy::QueryResources::cancelation.name), {});
   ir::IRValue canceled = builder.isNotZero(builder.loadAtomic(ir::Type(ir::Type::Int8), flagPointer, {}));
   const values::BasicBlock exit = getErrorBlock(ErrorExit::Canceled);
   const values::BasicBlock notCanceled(*this, "notCanceled");
   condBr(values::UInt1(values::RawValue{this, canceled}), exit.getId(), notCanceled.getId());
   setInsertBlock(notCanceled.getId());
}

values::BasicBlock CodeGen::getErrorBlock(ErrorExit exit) {
   FunctionHelper* function = container ? container->getCurrentHelper() : nullptr;
   if (function && function->getFunctionId() == builder.currentFunction()) {
      switch (exit) {
         case ErrorExit::Div0: return function->getDiv0Block();
         case ErrorExit::Overflow: return function->getOverflowBlock();
         case ErrorExit::Canceled: return function->getCanceledBlock();
      }
   }
   static constexpr const char* names[] = {"div0", "overflow", "canceled"};
   ir::BlockId previous = getCurrentBlock();
   values::BasicBlock block(*this, names[static_cast<uint8_t>(exit)]);
   setInsertBlockNoLink(block.getId());
   for (const HeldLock& lock : heldLocks)
      if (!lock.byHelper) values::Ptr<values::UInt64>(lock.lockWord).storeAtomic(values::UInt64(lock.unlockValue));
   switch (exit) {
      case ErrorExit::Div0: proxy::RuntimeException::CthrowDiv0::call(*this); break;
      case ErrorExit::Overflow: proxy::RuntimeException::CthrowOverflow::call(*this); break;
      case ErrorExit::Canceled: proxy::RuntimeException::CthrowCanceled::call(*this); break;
   }
   unreachable();
   setInsertBlockNoLink(previous);
   return block;
}

void CodeGen::pushHeldLock(values::RawValue lockWord, values::RawValue unlockValue) {
   FunctionHelper* function = container ? container->getCurrentHelper() : nullptr;
   bool byHelper = function && function->getFunctionId() == builder.currentFunction();
   if (byHelper) function->pushHeldLock(lockWord, unlockValue);
   heldLocks.push_back({lockWord, unlockValue, byHelper});
}

void CodeGen::popHeldLock() {
   if (heldLocks.back().byHelper) container->getCurrentHelper()->popHeldLock();
   heldLocks.pop_back();
}

values::UInt64 CodeGen::acquireSpinLock(values::Ptr<values::UInt64> slot) {
   const values::UInt64 held = values::UInt64::constant(*this, ~uint64_t{0});
   const ir::BlockId entry = getCurrentBlock();
   const ir::BlockId contested = values::BasicBlock(*this, "contestedSpinlock").getId();
   const ir::BlockId got = values::BasicBlock(*this, "gotSpinlock").getId();
   const values::UInt64 previous = slot.exchange(held);
   condBr(previous.eq(held), contested, got);
   setInsertBlock(contested);
   const values::RawValue waited = proxy::QueryRuntime::CspinlockPointer::call(slot);
   const values::UInt64 waitedWord{this, builder.ptr2int(waited.value)};
   const ir::BlockId waitedEnd = getCurrentBlock();
   br(got);
   setInsertBlock(got);
   const values::RawValue word = createPhi(ir::Type(ir::Type::Int64), 2, "spinlockWord");
   setPhiIncoming(word, 0, previous, entry);
   setPhiIncoming(word, 1, waitedWord, waitedEnd);
   pushHeldLock(slot, word);
   return values::UInt64(word);
}

void CodeGen::unlockStore(values::Ptr<values::UInt64> slot, values::UInt64 word, bool keepRecord) {
   if (!keepRecord) popHeldLock();
   slot.storeAtomic(word);
}

values::RawValue CodeGen::getFunctionPtr(ir::IRFunction function) {
   if (function == ir::IRFunction::None) return values::Ptr<values::UInt8>::namedNull(*this);
   return {this, builder.functionRef(function)};
}

namespace {

// The IR values of call arguments. Most calls take few: those fit without a heap allocation.
class ArgumentValues {
   public:
   explicit ArgumentValues(std::span<const values::RawValue> arguments) {
      if (arguments.size() <= inlineCount) {
         values = std::span<ir::IRValue>(inlineValues, arguments.size());
      } else {
         heapValues.resize(arguments.size());
         values = heapValues;
      }
      for (size_t i = 0; i < arguments.size(); ++i) values[i] = arguments[i].value;
   }
   std::span<const ir::IRValue> get() const noexcept { return values; }

   private:
   static constexpr size_t inlineCount = 32;
   ir::IRValue inlineValues[inlineCount];
   std::vector<ir::IRValue> heapValues;
   std::span<ir::IRValue> values;
};

uint8_t kindOf(const ir::Type& type) { return type.isPointer() ? ir::Type::Ptr : type.getKind(); }

// A 16-byte value on the stack is aligned to 16 although 8 is its natural alignment.
uint8_t stackAlignment(const ir::Type& type, uint8_t alignment) {
   if (alignment == 0 && !type.isPointer() && type.getKind() == ir::Type::Data128) return 16;
   return alignment;
}

}

values::RawValue CodeGen::callRuntime(ir::IRFunction function, std::span<const values::RawValue> arguments) {
   return {this, builder.call(function, ArgumentValues(arguments).get())};
}

values::RawValue CodeGen::callIndirect(values::RawValue target, const ir::Type& result, std::span<const values::RawValue> arguments) {
   return {this, builder.callLambda(target.value, kindOf(result), ArgumentValues(arguments).get())};
}

values::RawValue CodeGen::callNativeAddress(const void* address, const ir::Type& result, std::span<const values::RawValue> arguments) {
   return callIndirect(values::Ptr<values::UInt8>::lambdaConstant(*this, address), result, arguments);
}

values::RTPtr CodeGen::createGlobalConstant(const ir::Type& type, const void* bytes, uint64_t size, std::string_view name) {
   const auto alignment = static_cast<uint8_t>(1u << type.getSizeAndAlignment().alignment);
   return {this, builder.addGlobalData(kindOf(type), bytes, size, alignment, name), type};
}

values::RTPtr CodeGen::createAlloca(const ir::Type& type, std::string_view name, uint8_t alignment) {
   return {this, builder.createAlloca(type, name, 0, stackAlignment(type, alignment)), type};
}

values::RTPtr CodeGen::createArrayAlloca(const ir::Type& type, uint32_t count, std::string_view name, uint8_t alignment) {
   if (count == 0) return {this, values::Ptr<values::UInt8>::null(*this).value, type};
   return {this, builder.createAlloca(type, name, count, stackAlignment(type, alignment)), type};
}

ir::IRValue CodeGen::memset(values::RawValue destination, values::UInt8 byte, values::UInt64 length, uint32_t alignment) {
   const ir::IRValue arguments[] = {destination.value, byte.value, length.value, builder.constInt32(static_cast<int32_t>(alignment))};
   return builder.callIntrinsic(ir::Intrinsic::Memset, arguments);
}

ir::IRValue CodeGen::memcpy(values::RawValue destination, values::RawValue source, values::UInt64 length, uint32_t alignment) {
   const ir::IRValue arguments[] = {destination.value, source.value, length.value, builder.constInt32(static_cast<int32_t>(alignment))};
   return builder.callIntrinsic(ir::Intrinsic::Memcpy, arguments);
}

values::Int32 CodeGen::memcmp(values::RawValue left, values::RawValue right, values::UInt64 length) {
   return values::Int32(proxy::ByteaRuntime::CcompareMemory::call(left.asPtrTo<values::UInt8>(), right.asPtrTo<values::UInt8>(), length));
}

values::RawValue CodeGen::allocateQueryMemory(values::RawValue queryResources, values::UInt64 size) {
   const values::RawValue region{this, proxy::emitQueryMemoryAddress(*this, queryResources.value)};
   return proxy::MemoryRegion::CallocateAlignedLocked::call(region, size, values::UInt32::constant(*this, 16), values::UInt1::constant(*this, false),
                                                            values::UInt1::constant(*this, false));
}

void CodeGen::freeQueryMemory(values::RawValue queryResources, values::RawValue pointer, values::UInt64 size) {
   const values::RawValue region{this, proxy::emitQueryMemoryAddress(*this, queryResources.value)};
   proxy::MemoryRegion::CdeallocateAlignedLocked::call(region, pointer, size);
}

values::RawValue CodeGen::callWithInputMode(const values::ProxyMethod& raising, const values::ProxyMethod& masking,
                                            const values::ProxyMethod& knownSafe, std::span<const values::RawValue> arguments,
                                            InputErrorMode mode, values::RawValue& failure) {
   switch (mode) {
      case InputErrorMode::KnownSafe: return callRuntime(knownSafe.declare(*this), arguments);
      case InputErrorMode::Mask: {
         const values::Ptr<values::UInt1> slot(createAlloca(values::UInt1::irType(), "failure").getRawValue());
         slot.store(values::UInt1::constant(*this, false));
         std::vector<values::RawValue> withFlag(arguments.begin(), arguments.end());
         withFlag.push_back(slot);
         values::RawValue result = callRuntime(masking.declare(*this), withFlag);
         failure = slot.load();
         return result;
      }
      case InputErrorMode::Raise:
      default: return callRuntime(raising.declare(*this), arguments);
   }
}

values::Ptr<values::UInt8> CodeGen::createStringConstant(std::string_view text, bool nulTerminated) {
   std::string name = "string ";
   name.append(text.substr(0, 32));
   std::replace(name.begin() + 7, name.end(), '\0', ' ');
   std::string bytes(text);
   const uint64_t size = text.size() + (nulTerminated ? 1 : 0);
   return values::Ptr<values::UInt8>(createGlobalConstant(values::UInt8::irType(), bytes.c_str(), size, name).asValue().checkedAs(values::Ptr<values::UInt8>::irType()));
}

values::RawValue CodeGen::getTypeConstant(const Type& type) {
   return {this, builder.addGlobalData(ir::Type::Int8, &type, sizeof(Type), alignof(Type), "type")};
}

values::RawValue CodeGen::emitStringAllocator() {
   if (!stringAllocatorSource)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/CodeGen", "code that allocates strings was generated outside a query"));
   return {this, stringAllocatorSource()};
}


CodeGen::StackSlot CodeGen::acquireStackSlot(const ir::Type& elementType, uint32_t count, std::string_view name, uint8_t alignment,
                                             bool reusable) {
   StackSlot result;
   // Count 0 asks for one element not addressed as an array.
   auto allocate = [&] { return (count == 0 ? createAlloca(elementType, name, alignment) : createArrayAlloca(elementType, count, name, alignment)).value; };
   if (!reusable) {
      result.slot = allocate();
      result.codegen = this;
      return result;
   }
   FreeStackSlot wanted{builder.currentFunction(), builder.registerType(elementType), count, alignment, ir::IRValue::None};
   // The slot given back last first.
   auto found = std::find_if(freeStackSlots.rbegin(), freeStackSlots.rend(), [&](const FreeStackSlot& free) {
      return free.function == wanted.function && free.typeIndex == wanted.typeIndex && free.count == wanted.count && free.alignment == wanted.alignment;
   });
   if (found != freeStackSlots.rend()) {
      wanted.slot = found->slot;
      freeStackSlots.erase(std::next(found).base());
   } else {
      wanted.slot = allocate();
   }
   stackSlotsInUse.emplace(wanted.slot, wanted);
   // Every slot in use may come back: its release then files it away without allocating.
   freeStackSlots.reserve(freeStackSlots.size() + stackSlotsInUse.size());
   result.slot = wanted.slot;
   result.reusable = true;
   result.codegen = this;
   return result;
}

CodeGen::StackSlot::StackSlot(StackSlot&& other) noexcept
   : codegen(std::exchange(other.codegen, nullptr)), slot(std::exchange(other.slot, ir::IRValue::None)), reusable(other.reusable) {}

CodeGen::StackSlot& CodeGen::StackSlot::operator=(StackSlot&& other) noexcept {
   if (this != &other) {
      release();
      codegen = std::exchange(other.codegen, nullptr);
      slot = std::exchange(other.slot, ir::IRValue::None);
      reusable = other.reusable;
   }
   return *this;
}

CodeGen::StackSlot::~StackSlot() { release(); }

void CodeGen::StackSlot::release() noexcept {
   if (!codegen || !reusable || slot == ir::IRValue::None) return;
   auto inUse = codegen->stackSlotsInUse.find(slot);
   // Room was reserved when the slot was acquired.
   codegen->freeStackSlots.push_back(inUse->second);
   codegen->stackSlotsInUse.erase(inUse);
   slot = ir::IRValue::None;
}

}
