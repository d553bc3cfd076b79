// corr, covar_pop and covar_samp: expressions over variances and standard deviations of the two
// arguments in double precision, each argument taken only where the other is not NULL.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/AggregationLogic.hpp"
#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/CaseBranches.hpp"
#include "cts/algebra/CaseExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {

using ExpressionPtr = std::unique_ptr<algebra::Expression>;

const Type doublePrecision(TypeTag::Double, false);

ExpressionPtr makeDouble(double value, bool nullable) {
   return algebra::Const::create(SqlValue::fromDouble(value, doublePrecision.withNullable(nullable)));
}

ExpressionPtr binary(ExpressionPtr left, ExpressionPtr right, const char* function) {
   return std::make_unique<algebra::BinaryExpression>(std::move(left), std::move(right), algebra::FunctionDescriptor::find(function)->id);
}

ExpressionPtr read(const algebra::IU* iu) { return std::make_unique<algebra::IURef>(iu); }

ExpressionPtr nullIf(ExpressionPtr value, ExpressionPtr comparison) {
   return std::make_unique<algebra::CaseExpression::NullIf>(std::move(value), std::move(comparison), nullptr);
}

}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::maskUnpairedArgument(const std::vector<std::unique_ptr<algebra::Expression>>& arguments,
   size_t index) {
   std::vector<algebra::CaseExpression::SearchedCase::Case> cases;
   cases.push_back({std::make_unique<algebra::UnaryExpression>(arguments[1 - index]->clone(), algebra::FunctionDescriptor::isNull),
      algebra::Const::createNull(doublePrecision.withNullable(true))});
   return std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(cases), arguments[index]->clone());
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzePairedStatistic(const sqlparser::Node& call, bool covariance, bool sample,
   algebra::AggregationLogic& logic, std::vector<std::unique_ptr<algebra::Expression>> arguments) {
   bool convertible = arguments.size() == 2;
   for (auto& argument : arguments)
      convertible = convertible && isNumericalType(argument->getType()) && coerceExpression(argument, doublePrecision, true);
   if (!convertible)
      throwAtNode(call, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "CORR/COVAR_POP/COVAR_SAMP requires two numerical arguments"));
   // The covariance is a quarter of the variance of x + y less that of x - y: the variances keep their
   // deviations from the running mean, so values far from zero keep their digits, where the mean of the
   // products less the product of the means cancels them (1e9 + 1, 1e9 + 2 and 1e9 + 3 gave 0). Both sums
   // are NULL where either argument is.
   auto covarianceOf = [&](bool ofSample) {
      auto variance = [&](const char* function) {
         ExpressionPtr combined = binary(arguments[0]->clone(), arguments[1]->clone(), function);
         return read(ofSample ? logic.addVarSamp(std::move(combined), false) : logic.addVarPop(std::move(combined), false));
      };
      return binary(binary(variance("add"), variance("sub"), "sub"), makeDouble(4.0, false), "div");
   };
   if (covariance) return covarianceOf(sample);
   ExpressionPtr covariancePop = covarianceOf(false);
   ExpressionPtr x = maskUnpairedArgument(arguments, 0);
   ExpressionPtr y = maskUnpairedArgument(arguments, 1);
   ExpressionPtr deviations = binary(read(logic.addStddevPop(std::move(x), false)), read(logic.addStddevPop(std::move(y), false)), "mul");
   ExpressionPtr ratio = binary(std::move(covariancePop), nullIf(std::move(deviations), makeDouble(0.0, false)), "div");
   // Rounding may leave the ratio just outside [-1, 1].
   algebra::CaseExpression::Arguments upper;
   upper.push_back(std::move(ratio));
   upper.push_back(makeDouble(1.0, true));
   algebra::CaseExpression::Arguments lower;
   lower.push_back(std::make_unique<algebra::CaseExpression::Least>(std::move(upper), nullptr, true, true));
   lower.push_back(makeDouble(-1.0, true));
   return std::make_unique<algebra::CaseExpression::Greatest>(std::move(lower), nullptr, true, true);
}

}
