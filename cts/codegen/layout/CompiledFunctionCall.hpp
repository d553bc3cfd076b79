// One call of a compiled user-defined function in generated code: the arguments go into an argument block on
// the stack, the function is called with the query resources, the transaction and the block, and the result is
// read back from the block. Shared by the calls in expressions and those of user-defined aggregates.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/layout/UDFArgumentBlock.hpp"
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

// The NULL arguments of a strict function's call (one value per parameter, none for a table parameter):
// emits the 23502 refusal of those the function could not answer and returns the condition under which
// the call is skipped (none when no argument can be NULL). A library function's NOT NULL parameter, and
// every argument of a library function whose one value is declared NOT NULL, refuse a NULL; the other
// arguments of a strict function skip the call (its value is NULL, a table function yields no rows).
ir::IRValue emitStrictNullRules(CodeGen& codegen, const UDFFunctionInterface& interface, UDFArgumentBlock::Convention convention,
   std::span<const SqlValue> arguments);

}
