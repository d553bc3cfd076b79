// The code of maps: the required columns' values, bound to their IUs around the hand-over of the tuple.
#include "cts/codegen/operator/MapTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CommonExpressionExtraction.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"

namespace norda::codegen {

namespace {

const bool registered = TranslationMapping::registerClass<MapTranslator>(algebra::OperatorKind::Map);

const algebra::Map& mapOf(const algebra::Operator& op) { return static_cast<const algebra::Map&>(op); }

}

MapTranslator::MapTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   const auto& columns = mapOf(op).getValues();
   // From the last column back: a column is computed when it is required above or read by a computed column
   // after it.
   algebra::IUSet needed = requiredIUs;
   computed.assign(columns.size(), false);
   for (size_t i = columns.size(); i-- > 0;)
      if (needed.contains(columns[i].iu.get())) {
         computed[i] = true;
         columns[i].value->collectInputs(needed);
      }
   for (const algebra::Map::Column& column : columns) needed.erase(column.iu.get());
   context.createOperatorTranslator(*mapOf(op).getInput(), pipeline, needed);
   for (size_t i = 0; i < columns.size(); ++i)
      if (computed[i]) context.getExpressionTranslator(*columns[i].value);
}

void MapTranslator::consume(ConsumerContext& consumerContext) {
   const auto& columns = mapOf(op).getValues();
   ConsumerContext step = ConsumerContext::derive(consumerContext, false);
   // The common expressions are materialized before any column has its value: a column that reads another one
   // of this map is not registered.
   algebra::IUSet produced;
   for (const algebra::Map::Column& column : columns) produced.insert(column.iu.get());
   for (size_t i = 0; i < columns.size(); ++i)
      if (computed[i] && !columns[i].value->collectInputs().intersects(produced)) registerExpression(context, step, *columns[i].value);
   materializeCommonExpressions(context, step);
   for (size_t i = 0; i < columns.size(); ++i)
      if (computed[i]) step.setIUValue(*columns[i].iu, evaluateExpression(context, step, *columns[i].value));
   step.leaveOperator();
}

}
