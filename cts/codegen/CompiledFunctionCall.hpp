// One call of a compiled user-defined function in generated code: the arguments go into an argument block on
// the stack, the function is called with the query resources, the transaction and the block, and the result is
// read back from the block. Shared by the calls in expressions and those of user-defined aggregates.
#pragma once

#include "cts/codegen/SqlValue.hpp"
#include "cts/codegen/UDFArgumentBlock.hpp"
#include "ir/IRContainer.hpp"

#include <span>

namespace norda {
struct LambdaHolder;
struct UDFFunctionInterface;
}

namespace norda::codegen {

class CodeGen;

// Where the call goes: the compiled code of a function in the catalog, or the generated function of the
// function being compiled (a call of itself).
struct CompiledFunctionCallee {
   LambdaHolder* entryPoint = nullptr;
   ir::IRFunction ownFunction = ir::IRFunction::None;
};

// Emits the call with the arguments (one per parameter, of the parameters' types); a NULL for a parameter that
// is not nullable raises 23502 unless the function is strict (its callers skip NULL arguments then). The
// result has the block's result type; a void function answers a value without data of type Void.
SqlValue emitCompiledFunctionCall(CodeGen& codegen, const UDFFunctionInterface& interface, const UDFArgumentBlock& block,
   const CompiledFunctionCallee& callee, ir::IRValue resources, ir::IRValue transaction, std::span<const SqlValue> arguments);

}
