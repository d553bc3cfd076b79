// The code generator of one generated function, as far as calls of run-time functions need it.
#pragma once

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/builder/Values.hpp"
#include "rts/types/InputErrorMode.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {
class Type;
}

namespace norda::codegen {

namespace ir {
class IRCodegen;
}

class CodeContainer;
class CodeGen;

namespace values {

class ProxyMethod;

}

class CodeGen {
   public:
   explicit CodeGen(ir::IRCodegen& builder) noexcept : builder(builder) {}
   // Generates into the container's module; its functions are named and registered through the container.
   explicit CodeGen(CodeContainer& container) noexcept;
   CodeGen(const CodeGen&) = delete;
   CodeGen& operator=(const CodeGen&) = delete;

   // The IR builder of the program under construction.
   ir::IRCodegen& getIRBuilder() const noexcept { return builder; }
   // Whether the current block ends in a terminator already, so that nothing more may follow in it.
   bool isBlockTerminated() const;
   // Branches at the insertion point. The branch instructions are returned for a builder that sets a target later.
   ir::IRValue br(ir::BlockId target);
   ir::IRValue condBr(values::UInt1 condition, ir::BlockId whenTrue, ir::BlockId whenFalse);
   // Branches to the block unless the current block ends in a terminator already.
   void brIfOpen(ir::BlockId target);
   // Branches to the target when the condition holds and goes on in a new block "cont" otherwise.
   void branchIfTrue(values::UInt1 condition, ir::BlockId target);
   // A phi of the type (of kind ptr for any pointer) with room for count incoming values, filled by setPhiIncoming.
   values::RawValue createPhi(const ir::Type& type, uint32_t count, std::string_view name = {});
   void setPhiIncoming(values::RawValue phi, uint32_t index, values::RawValue value, ir::BlockId block);
   // A switch on the integer value: to the block of the first case whose constant equals it, else to the default.
   // A constant listed again is left out, so that the first case naming it keeps it.
   using SwitchCase = std::pair<values::RawValue, ir::BlockId>;
   void createSwitch(values::RawValue value, ir::BlockId defaultBlock, std::span<const SwitchCase> cases);
   void ret(values::RawValue value);
   void retVoid();
   void unreachable();
   // Whether the setting codegen_trace_level, read now, is at least the level: code generated from now on
   // prints the trace lines of that level.
   static bool isTraceLevelAtLeast(uint32_t level);
   // The container whose module this generator builds; null for a bare IR builder.
   CodeContainer* getContainer() const noexcept { return container; }
   // Parameter i of the function being generated; std::out_of_range past its parameters.
   values::RawValue getArgument(uint32_t i);

   // The insertion point. setInsertBlock also links the block right after the current one in the layout.
   ir::BlockId getCurrentBlock() const;
   void setInsertBlock(ir::BlockId block);
   void setInsertBlockNoLink(ir::BlockId block);
   // Runs the generator in the block, entered as by setInsertBlock, and goes back to the block current before
   // without touching the layout.
   void emitInBlock(ir::BlockId block, const std::function<void()>& generator);
   // The block that raises "numeric overflow" (22003) or "division by zero" (22012), off the straight path:
   // the shared one of the function being generated through a function builder (which gives back the locks
   // its code holds), else a new one, which gives back the locks held by pushHeldLock.
   values::BasicBlock getOverflowBlock();
   values::BasicBlock getDivisionByZeroBlock();
   // Leaves through the block that raises "canceled" (57014), made like the error blocks above, when the query's
   // cancellation byte (read atomically through the query resources) is set; continues in a new block "notCanceled".
   void checkCancelation(values::RawValue queryResources);
   // While the code emitted in between holds the 64-bit lock word, its error exits store the unlock value into it
   // first (through the function builder of the current function when it has one). Pairs nest.
   void pushHeldLock(values::RawValue lockWord, values::RawValue unlockValue);
   void popHeldLock();
   // Takes the spin lock of the 64-bit slot word: exchanges all ones in, and when the word held all ones already
   // (another thread holds it), block "contestedSpinlock" waits in the run time; both meet in "gotSpinlock".
   // Returns the word from before, which the lock guards, and records it as a held lock of the function.
   values::UInt64 acquireSpinLock(values::Ptr<values::UInt64> slot);
   // Releases a spin lock by an atomic store of the word to keep; unless keepRecord (a release on one of several
   // ways out, the others still to be generated) it drops the lock's record first.
   void unlockStore(values::Ptr<values::UInt64> slot, values::UInt64 word, bool keepRecord);

   // The pointer value of a function; the null pointer constant for no function.
   values::RawValue getFunctionPtr(ir::IRFunction function);

   // Emits one call of a declared run-time function with the argument values in order at the
   // current insertion point; the result is the call's value (of kind void for a void function).
   values::RawValue callRuntime(ir::IRFunction function, std::span<const values::RawValue> arguments);
   // A call through the pointer value of a function with the result type (ptr for any pointer); and one of a
   // native callable at a fixed address, a function compiled in another container say.
   values::RawValue callIndirect(values::RawValue target, const ir::Type& result, std::span<const values::RawValue> arguments);
   values::RawValue callNativeAddress(const void* address, const ir::Type& result, std::span<const values::RawValue> arguments);

   // Emits the call of a text-input function in the mode's variant: raising, masking or known-safe, each
   // proxy taking the same arguments, the masking one a pointer to a 1-bit failure flag after them. Only in
   // Mask mode is failure set, to the flag's value after the call (1 bit).
   values::RawValue callWithInputMode(const values::ProxyMethod& raising, const values::ProxyMethod& masking,
                                      const values::ProxyMethod& knownSafe, std::span<const values::RawValue> arguments,
                                      InputErrorMode mode, values::RawValue& failure);

   // A constant of the unit holding the bytes, aligned as the type; identical constants are one whatever their names.
   values::RTPtr createGlobalConstant(const ir::Type& type, const void* bytes, uint64_t size, std::string_view name);
   // A constant of the unit holding the text's bytes, followed by a NUL when nulTerminated; named "string " and
   // the first 32 bytes (NUL bytes shown as spaces). Equal texts share one constant.
   values::Ptr<values::UInt8> createStringConstant(std::string_view text, bool nulTerminated);

   // A pointer to a constant of the unit that holds the type's word.
   values::RawValue getTypeConstant(const Type& type);

   // Emits, at the insertion point, the address of the query's string allocator, through which run-time
   // functions allocate the strings they return. The compilation that owns the generator installs the source,
   // since only it knows where the function being generated finds the query's resources.
   values::RawValue emitStringAllocator();
   void setStringAllocatorSource(std::function<ir::IRValue()> source) { stringAllocatorSource = std::move(source); }

   // The 64-bit integer divided by 10^n (n at most 18), rounded half away from zero: 149 and 150 by 10^2 give 1
   // and 2, -150 gives -2. Exact for every value; folds for a constant.
   values::RawValue divideByPowerOfTenRounded(values::RawValue value, uint32_t n);

   // Runs emit so that what it appends lands at the end of the block, before its terminator if it has one.
   void emitAtEndOfBlock(ir::BlockId block, const std::function<void()>& emit);

   // Stack memory of the function being generated: one element, or count elements (none: the null pointer). The
   // alignment is the given one, else 16 for a 16-byte value, else the type's own.
   values::RTPtr createAlloca(const ir::Type& type, std::string_view name, uint8_t alignment = 0);
   values::RTPtr createArrayAlloca(const ir::Type& type, uint32_t count, std::string_view name, uint8_t alignment = 0);

   // Fills or copies length bytes, the pointers aligned as given; the intrinsic call is returned.
   ir::IRValue memset(values::RawValue destination, values::UInt8 byte, values::UInt64 length, uint32_t alignment);
   ir::IRValue memcpy(values::RawValue destination, values::RawValue source, values::UInt64 length, uint32_t alignment);

   // The three-way comparison of length bytes at the two pointers, as memcmp answers it.
   values::Int32 memcmp(values::RawValue left, values::RawValue right, values::UInt64 length);

   // A block of size bytes, 16-byte aligned, from the memory region of the query whose resources are given, and
   // its giving back with the size it was taken with; both under the region's lock, for code that several
   // workers run at once.
   values::RawValue allocateQueryMemory(values::RawValue queryResources, values::UInt64 size);
   void freeQueryMemory(values::RawValue queryResources, values::RawValue pointer, values::UInt64 size);

   // A stack slot of the function that was current when it was acquired. A reusable one goes back to that
   // function's pool of free slots when the handle is destroyed, for a later request of the same element type,
   // count and alignment; the code of one handle's lifetime must not read what another one left there.
   class StackSlot {
      public:
      StackSlot() noexcept = default;
      StackSlot(StackSlot&& other) noexcept;
      StackSlot& operator=(StackSlot&& other) noexcept;
      StackSlot(const StackSlot&) = delete;
      StackSlot& operator=(const StackSlot&) = delete;
      ~StackSlot();

      values::RawValue get() const noexcept { return {codegen, slot}; }

      private:
      friend class CodeGen;
      void release() noexcept;

      CodeGen* codegen = nullptr;
      ir::IRValue slot = ir::IRValue::None;
      bool reusable = false;
   };
   // A slot of count elements of the type (count 0: one element not addressed as an array) with the alignment
   // (0: the type's own), taken from the current function's pool when reusable and a free one fits.
   StackSlot acquireStackSlot(const ir::Type& elementType, uint32_t count, std::string_view name, uint8_t alignment, bool reusable);
   // A reusable array of count elements of T, which is a pointer type.
   template <class T>
   StackSlot acquireStackArray(uint32_t count, const char* name, uint8_t alignment) {
      static_assert(std::is_pointer_v<T>, "stack arrays hold pointers");
      return acquireStackSlot(ir::Type(ir::Type::Ptr), count, name, alignment, true);
   }

   // Temporary memory: string bytes that generated code places in the worker's bump allocator and gives back
   // once the tuple they were computed for is done. Each generated function has its own marks: supported (its
   // code gives the memory back somewhere), allowed (the value being generated now may be placed there) and
   // used (some code placed a value there since the mark was last cleared).
   enum TemporaryMemoryFlag : uint32_t { TemporaryMemorySupportedFlag = 1, TemporaryAllocationAllowedFlag = 2, TemporaryMemoryUsedFlag = 4 };

   // A scope in which the current function's code may use temporary memory. Every such scope whose own code
   // used any emits the giving back at the end of the block current at its end: the count of bytes the
   // worker's bump allocator had handed out where the scope began is stored back, so a scope nested in
   // another keeps what the enclosing code holds. Does nothing without a current function or when enable is
   // false.
   class TemporaryMemorySupported {
      public:
      TemporaryMemorySupported(CodeGen& codegen, bool enable);
      ~TemporaryMemorySupported();
      TemporaryMemorySupported(const TemporaryMemorySupported&) = delete;
      TemporaryMemorySupported& operator=(const TemporaryMemorySupported&) = delete;

      private:
      void end();

      CodeGen& codegen;
      bool changed = false;
      uint32_t savedFlags = 0;
      ir::IRFunction function = ir::IRFunction::None;
      ir::BlockId beginBlock = 0;
      uint32_t beginIndex = 0;
      int unwinding = 0;
   };

   // A scope in which the value being generated may be placed in temporary memory, when enable is set and the
   // current function supports temporary memory; an enclosing allowing scope stays in charge.
   class TemporaryAllocationScope {
      public:
      TemporaryAllocationScope(CodeGen& codegen, bool enable);
      ~TemporaryAllocationScope();
      TemporaryAllocationScope(const TemporaryAllocationScope&) = delete;
      TemporaryAllocationScope& operator=(const TemporaryAllocationScope&) = delete;

      private:
      CodeGen& codegen;
      bool changed = false;
      ir::IRFunction function = ir::IRFunction::None;
   };

   // Tells whether the code generated during its lifetime used temporary memory; at its end the used mark is
   // what it was before or'ed with that.
   class TemporaryUsageTracker {
      public:
      explicit TemporaryUsageTracker(CodeGen& codegen);
      ~TemporaryUsageTracker();
      TemporaryUsageTracker(const TemporaryUsageTracker&) = delete;
      TemporaryUsageTracker& operator=(const TemporaryUsageTracker&) = delete;
      bool usedTemporaryMemory() const;

      private:
      CodeGen& codegen;
      bool wasUsed = false;
   };

   // When allocation is allowed, marks temporary memory as used and answers true: the caller then places its
   // result there. Otherwise false, changing nothing. Code that could use temporary memory asks this first.
   bool useTemporaryMemory();
   bool isTemporaryAllocationAllowed() const { return (getTemporaryMemoryFlags() & TemporaryAllocationAllowedFlag) != 0; }
   bool supportsTemporaryMemory() const { return (getTemporaryMemoryFlags() & TemporaryMemorySupportedFlag) != 0; }
   // Marks the current function as supporting temporary memory, for a function called from code that gives
   // the memory back after the call.
   void enableTemporaryMemory();

   private:
   enum class ErrorExit : uint8_t { Div0, Overflow, Canceled };
   values::BasicBlock getErrorBlock(ErrorExit exit);
   // The marks of the current function; 0 without one.
   uint32_t getTemporaryMemoryFlags() const;
   uint32_t* findTemporaryMemoryFlags();

   // The locks held by code of a function without function builder; true where the builder keeps one.
   struct HeldLock {
      values::RawValue lockWord;
      values::RawValue unlockValue;
      bool byHelper;
   };

   ir::IRCodegen& builder;
   CodeContainer* container = nullptr;
   std::vector<HeldLock> heldLocks;
   std::function<ir::IRValue()> stringAllocatorSource;
   std::unordered_map<ir::IRFunction, uint32_t> temporaryMemoryFlags;
   // The free reusable stack slots, with what a request must match.
   struct FreeStackSlot {
      ir::IRFunction function;
      uint32_t typeIndex;
      uint32_t count;
      uint8_t alignment;
      ir::IRValue slot;
   };
   std::vector<FreeStackSlot> freeStackSlots;
   // The request each reusable slot in use was made for, to file it under when it comes back.
   std::unordered_map<ir::IRValue, FreeStackSlot> stackSlotsInUse;
};

}
