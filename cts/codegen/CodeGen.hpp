// The code generator of one generated function, as far as calls of run-time functions need it.
#pragma once

#include "ir/IRContainer.hpp"

#include <span>

namespace norda::codegen {

namespace ir {
class IRCodegen;
}

class CodeGen;

namespace values {

// A value of generated code: the code generator that owns it and its IR value (None for no value).
struct RawValue {
   CodeGen* codegen = nullptr;
   ir::IRValue value = ir::IRValue::None;
};

}

class CodeGen {
   public:
   explicit CodeGen(ir::IRCodegen& builder) noexcept : builder(builder) {}
   CodeGen(const CodeGen&) = delete;
   CodeGen& operator=(const CodeGen&) = delete;

   // The IR builder of the program under construction.
   ir::IRCodegen& getIRBuilder() const noexcept { return builder; }

   // Emits one call of a declared run-time function with the argument values in order at the
   // current insertion point; the result is the call's value (of kind void for a void function).
   values::RawValue callRuntime(ir::IRFunction function, std::span<const values::RawValue> arguments);

   private:
   ir::IRCodegen& builder;
};

}
