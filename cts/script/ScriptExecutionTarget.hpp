// The execution target of a script function's generated code: its state block holds the query
// resources and the transaction of the call, every variable of the function (parameters first) with
// a null flag for a nullable type, and the result the function returns. Expressions read the
// variables as the target's parameters, by variable index.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/TemporaryTables.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace norda::codegen::script {

class ScriptExecutionTarget final : public ExecutionTarget {
   public:
   struct Slot {
      QueryStateLayout::MemberId value = 0;
      std::optional<QueryStateLayout::MemberId> null;
      Type type;
   };

   // The variables are the function's variable list; they must outlive the target.
   ScriptExecutionTarget(const UDFFunctionInterface& interface, const std::vector<UDFParameter>& variables);

   // "queryResources", "transaction", then one member per variable with "Null" members for nullable
   // types, then "result" and "resultNull" as the function's result has them.
   void declareQueryState(CompilationContext& context) override;
   void initializeQueryState(CompilationContext& context, ir::IRValue queryResources, ir::IRValue transaction) override;
   // A table-generating function's consumer and the caller's two state pointers that it passes on to it.
   bool isTableGenerating() const { return !interface.resultType.entries.empty(); }
   const UDFFunctionInterface& getInterface() const { return interface; }
   void initializeConsumer(CompilationContext& context, ir::IRValue outerQueryState, ir::IRValue outerThreadState, ir::IRValue consumer);
   ir::IRValue getOuterQueryState(CompilationContext& context);
   ir::IRValue getOuterThreadState(CompilationContext& context);
   ir::IRValue getConsumer(CompilationContext& context);
   ir::IRValue getTransaction(CompilationContext& context) override;
   ir::IRValue getQueryResources(CompilationContext& context) override;
   // The variable of that index; XX000 for a table variable or an index beyond the variables.
   SqlValue getParameter(CompilationContext& context, unsigned index) override;
   // The translator of an embedded statement's plan root, from the factory of the statement whose
   // plan is being set up; XX000 outside that time.
   std::unique_ptr<OperatorTranslator> createTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                        const algebra::IUSet& requiredIUs) override;

   using RootTranslatorFactory = std::function<std::unique_ptr<OperatorTranslator>(const algebra::Operator& op, CompilationContext& context,
                                                                                   Pipeline& pipeline, const algebra::IUSet& requiredIUs)>;
   // While it lives, plan roots get their translators from the factory.
   class RootScope {
      public:
      RootScope(ScriptExecutionTarget& target, RootTranslatorFactory factory) : target(target), saved(std::move(target.rootFactory)) {
         target.rootFactory = std::move(factory);
      }
      RootScope(const RootScope&) = delete;
      RootScope& operator=(const RootScope&) = delete;
      ~RootScope() { target.rootFactory = std::move(saved); }

      private:
      ScriptExecutionTarget& target;
      RootTranslatorFactory saved;
   };

   ir::IRFunction getOwnFunction() const override { return ownFunction; }
   // The entry function of the function being compiled, declared before its body is translated.
   void setOwnFunction(ir::IRFunction function) { ownFunction = function; }

   const Slot& getVariable(unsigned index) const;
   // Table variables are the script's temporary tables, by variable index: the state block holds the address
   // of each one's temporary table record (cts/codegen/layout/TempTableMaterializer.hpp), which the function's entry sets.
   bool isTable(unsigned index) const;
   TemporaryTables& getTemporaryTables() override { return tables; }
   void storeTableRows(CompilationContext& context, unsigned index, ir::IRValue rows) const;
   // None for a void function.
   const std::optional<Slot>& getResult() const { return result; }
   // Emits the stores of a value into a slot: its data and, where the slot has one, its null flag.
   void emitStore(CompilationContext& context, const Slot& slot, const SqlValue& value) const;
   SqlValue emitLoad(CompilationContext& context, const Slot& slot) const;

   private:
   // The registry of the table variables, over the target's slots.
   class Tables final : public TemporaryTables {
      public:
      explicit Tables(const ScriptExecutionTarget& target);
      const TemporaryTable& getTable(unsigned index) const override;
      ir::IRValue accessTable(CompilationContext& context, unsigned index) override;

      private:
      const ScriptExecutionTarget& target;
      // One per variable; none for a scalar variable.
      std::vector<std::optional<TemporaryTable>> descriptions;
   };

   // XX000 for a variable that is no table.
   const QueryStateLayout::MemberId& getTableMember(unsigned index) const;

   const UDFFunctionInterface& interface;
   const std::vector<UDFParameter>& variables;
   QueryStateLayout::MemberId queryResourcesMember = 0;
   QueryStateLayout::MemberId transactionMember = 0;
   QueryStateLayout::MemberId outerQueryStateMember = 0;
   QueryStateLayout::MemberId outerThreadStateMember = 0;
   QueryStateLayout::MemberId consumerMember = 0;
   std::vector<Slot> slots;
   std::optional<Slot> result;
   ir::IRFunction ownFunction = ir::IRFunction::None;
   RootTranslatorFactory rootFactory;
   Tables tables{*this};
};

}
