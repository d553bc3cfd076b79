// The value of a user-defined aggregate over no row, from its catalog entry.
#include "cts/algebra/aggregation/UserDefinedAggregateOverNoRow.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda::algebra {

std::unique_ptr<Expression> userDefinedAggregateOverNoRow(const AggregateOperation& operation) {
   if (!operation.aggregateSchema) RuntimeException::throwAssertionFailed("a user-defined aggregate has no catalog");
   const Schema& catalog = *operation.aggregateSchema;
   Transaction& transaction = Transaction::requireCurrentTransaction();
   auto aggregate = catalog.getLocked<UserDefinedAggregate>(transaction, operation.aggregateId);
   const Type stateType = aggregate->stateType.withNullable(true);
   std::unique_ptr<Expression> state =
      aggregate->initialValueNull
         ? Const::createNull(stateType)
         : Const::create(SqlValue::fromStringCopy(aggregate->initialValue, Type(TypeTag::Varchar, false)).castTo(stateType, ErrorHandling::Trap));
   if (aggregate->finalFunction == noSchemaObjectId) return state;
   auto final = catalog.getLocked<norda::Function>(transaction, aggregate->finalFunction);
   const Type resultType = final->interface.resultType.type.withNullable(true);
   // A strict final function is not called with a NULL.
   if (final->interface.strict && aggregate->initialValueNull) return Const::createNull(resultType);
   UDFExpression::Arguments arguments;
   arguments.push_back(std::move(state));
   return std::make_unique<UDFExpression>(&catalog, aggregate->finalFunction, final->name, std::move(arguments), resultType, final->interface.behavior);
}

}
