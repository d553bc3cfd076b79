// The execution target that keeps the query's run-time resources, its transaction and its parameters in
// the query state, the base of every target that receives rows.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"

#include <optional>

namespace norda::codegen {

class QueryExecutionTarget : public ExecutionTarget {
   public:
   using ExecutionTarget::ExecutionTarget;

   // "queryResources" and "transaction", then per parameter "parameter" and, for a nullable type, "parameterNull".
   void declareQueryState(CompilationContext& context) override;
   void initializeQueryState(CompilationContext& context, ir::IRValue queryResources, ir::IRValue transaction) override;
   // Reads each parameter from the execution's parameter block into its members; XX000 when the
   // compilation supplies no execution input.
   void initializeParameters(CompilationContext& context, InitialState& initialState) override;
   ir::IRValue getTransaction(CompilationContext& context) override;
   ir::IRValue getQueryResources(CompilationContext& context) override;
   // XX000 for an index beyond the declared parameters.
   SqlValue getParameter(CompilationContext& context, unsigned index) override;

   private:
   struct ParameterSlot {
      QueryStateLayout::MemberId valueMember;
      // Declared only for a nullable type.
      std::optional<QueryStateLayout::MemberId> nullMember;
      Type type;
   };

   QueryStateLayout::MemberId queryResourcesMember = 0;
   QueryStateLayout::MemberId transactionMember = 0;
   std::vector<ParameterSlot> parameterSlots;
};

}
