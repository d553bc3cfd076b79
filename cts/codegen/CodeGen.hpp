// The code generator of one generated function, as far as calls of run-time functions need it.
#pragma once

#include "cts/codegen/types/InputErrorMode.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <functional>
#include <span>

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

// A value of generated code: the code generator that owns it and its IR value (None for no value).
struct RawValue {
   CodeGen* codegen = nullptr;
   ir::IRValue value = ir::IRValue::None;
};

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
   // Whether the setting codegen_trace_level, read now, is at least the level: code generated from now on
   // prints the trace lines of that level.
   static bool isTraceLevelAtLeast(uint32_t level);
   // The container whose module this generator builds; null for a bare IR builder.
   CodeContainer* getContainer() const noexcept { return container; }

   // The insertion point. setInsertBlock also links the block right after the current one in the layout.
   ir::BlockId getCurrentBlock() const;
   void setInsertBlock(ir::BlockId block);
   void setInsertBlockNoLink(ir::BlockId block);
   // The pointer value of a function; the null pointer constant for no function.
   values::RawValue getFunctionPtr(ir::IRFunction function);

   // Emits one call of a declared run-time function with the argument values in order at the
   // current insertion point; the result is the call's value (of kind void for a void function).
   values::RawValue callRuntime(ir::IRFunction function, std::span<const values::RawValue> arguments);

   // Emits the call of a text-input function in the mode's variant: raising, masking or known-safe, each
   // proxy taking the same arguments, the masking one a pointer to a 1-bit failure flag after them. Only in
   // Mask mode is failure set, to the flag's value after the call (1 bit).
   values::RawValue callWithInputMode(const values::ProxyMethod& raising, const values::ProxyMethod& masking,
                                      const values::ProxyMethod& knownSafe, std::span<const values::RawValue> arguments,
                                      InputErrorMode mode, values::RawValue& failure);

   // A pointer to a constant of the unit that holds the type's word.
   values::RawValue getTypeConstant(const Type& type);

   // Emits, at the insertion point, the address of the query's string allocator, through which run-time
   // functions allocate the strings they return. The compilation that owns the generator installs the source,
   // since only it knows where the function being generated finds the query's resources.
   values::RawValue emitStringAllocator();
   void setStringAllocatorSource(std::function<ir::IRValue()> source) { stringAllocatorSource = std::move(source); }

   private:
   ir::IRCodegen& builder;
   CodeContainer* container = nullptr;
   std::function<ir::IRValue()> stringAllocatorSource;
};

}
