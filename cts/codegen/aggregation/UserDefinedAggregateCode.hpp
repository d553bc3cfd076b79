// The code of a user-defined aggregate's state in generated code: its initial state, and the calls of its
// transition, combine and final functions with the null rules of SQL aggregates (a strict function is never
// called with a NULL; without an initial state the first value becomes the state).
#pragma once

#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/layout/CompiledFunctionCall.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norda {
class Schema;
class Transaction;
}

namespace norda::codegen {

class UserDefinedAggregateCode {
   public:
   // A group's state as its record holds it, with the flag that a value started it where the aggregate keeps one.
   struct State {
      SqlValue value;
      // Int1; None for an aggregate without the flag.
      ir::IRValue started = ir::IRValue::None;
   };
   // Stores into the group record: a new state (with its null bit), and that a value started it.
   struct StoreState {
      std::function<void(const SqlValue&)> state;
      std::function<void()> markStarted;
   };

   // Reads the aggregate and its functions from the catalog in the transaction; 0A000 for a function without
   // compiled code, the cast's error for an initial state that does not fit the state type.
   UserDefinedAggregateCode(Transaction& transaction, const Schema& catalog, SchemaObjectId aggregate);
   ~UserDefinedAggregateCode();

   // The state type, nullable: the state of a group is NULL until a value starts it.
   const Type& getStateType() const { return stateType; }
   const Type& getResultType() const { return resultType; }
   // Whether a group keeps the flag that a value started its state: a strict transition function without an
   // initial state takes the first value as the state, and a state its function made NULL stays NULL.
   bool keepsStartFlag() const { return step.interface.strict && !initialState; }

   // The state of a group before its first value.
   SqlValue emitInitialState(CodeGen& codegen) const;
   // Folds the value into the state. stringAllocator (the query's) keeps a new string state alive.
   void emitTransition(CodeGen& codegen, ir::IRValue resources, ir::IRValue transaction, ir::IRValue stringAllocator, const State& state,
                       const SqlValue& value, const StoreState& store) const;
   bool hasCombine() const { return combine.has_value(); }
   // Merges the source state into the target state through the combine function.
   void emitCombine(CodeGen& codegen, ir::IRValue resources, ir::IRValue transaction, ir::IRValue stringAllocator, const State& target,
                    const State& source, const StoreState& store) const;
   // The aggregate's value: the final function of the state, or the state.
   SqlValue emitFinal(CodeGen& codegen, ir::IRValue resources, ir::IRValue transaction, const SqlValue& state) const;

   private:
   struct Support {
      std::string name;
      UDFFunctionInterface interface;
      std::unique_ptr<UDFArgumentBlock> block;
      CompiledFunctionCallee callee;
   };
   static Support load(Transaction& transaction, const Schema& catalog, SchemaObjectId function);
   // The function's result over the arguments; NULL without a call for a strict function and a NULL argument.
   SqlValue call(CodeGen& codegen, const Support& function, ir::IRValue resources, ir::IRValue transaction, std::span<const SqlValue> arguments) const;
   // A new state from a function's result, its string copied into the query's memory.
   SqlValue asState(CodeGen& codegen, const SqlValue& value, ir::IRValue stringAllocator) const;

   Type stateType;
   Type resultType;
   // The initial state, or none (NULL).
   std::optional<norda::SqlValue> initialState;
   Support step;
   std::optional<Support> final;
   std::optional<Support> combine;
};

}
