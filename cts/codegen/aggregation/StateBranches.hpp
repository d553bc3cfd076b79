// Conditional code in the emission of aggregate states as callbacks: the blocks that run by a condition, after
// which code continues in one block. The branches are an IfBuilder's.
#pragma once

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/IfBuilder.hpp"

#include <string>
#include <string_view>

namespace norda::codegen::aggregate {

// Runs whenTrue or whenFalse by the condition; code continues after both.
template <class True, class False>
void emitIfElse(CodeGen& codegen, ir::IRValue condition, std::string_view name, True&& whenTrue, False&& whenFalse) {
   IfBuilder branches(values::RawValue{&codegen, condition}, std::string(name));
   whenTrue();
   branches.elseBranch();
   whenFalse();
}

// Runs emit in a block entered when the condition holds; code continues after it either way.
template <class Emit>
void emitIf(CodeGen& codegen, ir::IRValue condition, std::string_view name, Emit&& emit) {
   IfBuilder branch(values::RawValue{&codegen, condition}, std::string(name));
   emit();
}

}
