// corr, covar_pop and covar_samp: one aggregate over the pairs of the two arguments in double precision, of
// the rows where neither is NULL.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/aggregation/AggregationLogic.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

// Converts both arguments in place, registers them as one paired entry in the given aggregation
// logic, and returns a reference to what addPaired yields.
std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzePairedStatistic(const sqlparser::Node& call, bool covariance, bool sample,
   algebra::AggregationLogic& logic, std::vector<std::unique_ptr<algebra::Expression>> arguments) {
   const Type doublePrecision(TypeTag::Double, false);
   bool convertible = arguments.size() == 2;
   // The chain starts from the count, so a call with one or three arguments converts nothing and
   // ends in the same error. Past that check, arguments[0] and arguments[1] exist.
   for (auto& argument : arguments)
      convertible = convertible && isNumericalType(argument->getType()) && coerceExpression(argument, doublePrecision, true);
   if (!convertible)
      throwAtNode(call, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "CORR/COVAR_POP/COVAR_SAMP requires two numerical arguments"));
   using Function = algebra::AggregationLogic::Function;
   // sample counts only for a covariance; with covariance false the result is Corr either way.
   Function function = !covariance ? Function::Corr : sample ? Function::CovarSamp : Function::CovarPop;
   return std::make_unique<algebra::IURef>(logic.addPaired(std::move(arguments[0]), std::move(arguments[1]), function));
}

}
