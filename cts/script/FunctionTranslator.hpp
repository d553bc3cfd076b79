// The compilation of a script or SQL function into generated code of its own: one function with the
// parameters (query resources, transaction, argument block) that checks the stack, sets up the call's
// state block on its stack, copies the arguments into their variables, runs the statements over the
// state block and copies the result into the argument block.
#pragma once

#include "cts/infra/UDFFunctionInterface.hpp"

#include <memory>
#include <vector>

namespace norda {
struct LambdaHolder;
}

namespace norda::script {
class Statement;
}

namespace norda::codegen {
class CompilationContext;
}

namespace norda::codegen::script {

class EmbeddedPlans;
class ScriptExecutionTarget;

// What a compiled function keeps: its interface and variables (the state layout refers to them), the
// generated program with the backend whose code the entry point runs.
class CompiledScriptFunction {
   public:
   CompiledScriptFunction(UDFFunctionInterface interface, std::vector<UDFParameter> variables);
   CompiledScriptFunction(const CompiledScriptFunction&) = delete;
   CompiledScriptFunction& operator=(const CompiledScriptFunction&) = delete;
   ~CompiledScriptFunction();

   // Generates and compiles the function whose body is the statement tree.
   void compile(const norda::script::Statement& body);
   // Valid while this object lives.
   LambdaHolder* getEntryPoint() const { return entryPoint; }

   private:
   UDFFunctionInterface interface;
   std::vector<UDFParameter> variables;
   std::unique_ptr<ScriptExecutionTarget> target;
   // Owns the program and, once compiled, the backend whose code the entry point runs.
   std::unique_ptr<CompilationContext> compilation;
   std::unique_ptr<EmbeddedPlans> plans;
   LambdaHolder* entryPoint = nullptr;
};

}
