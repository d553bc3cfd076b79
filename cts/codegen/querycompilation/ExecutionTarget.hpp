// Where the result rows of a compiled query go, and where its generated code finds the values of its
// surroundings: the run-time query resources, the transaction and the parameters.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "rts/types/Type.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda::algebra {
class IUSet;
class Operator;
}

namespace norda::codegen {

class CompilationContext;
class InitialState;
class OperatorTranslator;
class Pipeline;
class TemporaryTables;

// Every compilation holds one, supplied by whoever compiles the query; it must live as long as the compiled code runs.
class ExecutionTarget {
   public:
   // None of the result count member.
   static constexpr uint32_t noResultCount = 0xFFFFFFFF;

   explicit ExecutionTarget(std::vector<Type> parameterTypes) : parameterTypes(std::move(parameterTypes)) {}
   ExecutionTarget(const ExecutionTarget&) = delete;
   ExecutionTarget& operator=(const ExecutionTarget&) = delete;
   virtual ~ExecutionTarget();

   // Declares the target's query-state members, before the plan's translators are created.
   virtual void declareQueryState(CompilationContext&) {}
   // Emits, in "initializeQueryState", the stores of the execution's run-time QueryResources and Transaction pointers.
   virtual void initializeQueryState(CompilationContext& context, ir::IRValue queryResources, ir::IRValue transaction) = 0;
   // Emits, in "initializeQueryState" after the resources, the initialisation of the parameters.
   virtual void initializeParameters(CompilationContext&, InitialState&) {}
   // Emit the loads of the execution's Transaction, QueryResources and parameter index.
   virtual ir::IRValue getTransaction(CompilationContext& context) = 0;
   virtual ir::IRValue getQueryResources(CompilationContext& context) = 0;
   virtual SqlValue getParameter(CompilationContext& context, unsigned index) = 0;
   // The byte offset in the query state of the 64-bit count of result rows, read after execution; noResultCount
   // when the target keeps none. Valid once the query state's layout is final.
   virtual uint32_t getResultCountOffset(CompilationContext&) { return noResultCount; }
   // The generated function that a call of the user-defined function being compiled calls; None for a
   // target that compiles no function.
   virtual ir::IRFunction getOwnFunction() const { return ir::IRFunction::None; }
   // The tables that the compiled code holds itself (a script's table variables); XX000 for a target without tables.
   virtual TemporaryTables& getTemporaryTables();
   // The translator of the plan root op, which hands the rows to this target.
   virtual std::unique_ptr<OperatorTranslator> createTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                                const algebra::IUSet& requiredIUs) = 0;

   const std::vector<Type>& getParameterTypes() const { return parameterTypes; }

   private:
   std::vector<Type> parameterTypes;
};

}
