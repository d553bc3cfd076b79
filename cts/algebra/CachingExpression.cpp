// Caching expressions: JSON form, hashing and equality over the wrapped expression.
#include "cts/algebra/CachingExpression.hpp"

#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/optimizer/CannotEvaluate.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"

namespace norda::algebra {

CachingExpression::CachingExpression() : Expression(Type()) {}

// The base class is initialized before the members, so the type is taken from the parameter before
// it is moved from.
CachingExpression::CachingExpression(std::unique_ptr<Expression> input, int64_t cacheSize, int64_t estimatedDistinctKeys, double cost)
   : Expression(input->getType()), input(std::move(input)), cacheSize(cacheSize), estimatedDistinctKeys(estimatedDistinctKeys), cacheCost(cost) {}

std::unique_ptr<Expression> CachingExpression::clone() const {
   // The copy owns its own input and keeps the cost, which a trip through JSON would lose.
   return std::make_unique<CachingExpression>(input->clone(), cacheSize, estimatedDistinctKeys, cacheCost);
}

void CachingExpression::read(json::IO& io) {
   io.field("input", input, json::Required);
   // The other methods dereference the input without a test, so a null one is refused here.
   if (!input) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   io.field("cacheSize", cacheSize, json::Required);
   io.field("estimatedDistinctKeys", estimatedDistinctKeys, json::Required);
   // The type is not stored in the plan; it follows from the input, which must have been read by
   // now.
   type = input->getType();
}

void CachingExpression::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.field("input", input);
   int64_t size = cacheSize, keys = estimatedDistinctKeys;
   io.field("cacheSize", size);
   io.field("estimatedDistinctKeys", keys);
   io.getWriter().endObject(state);
}

SqlValue CachingExpression::evaluate(const IUBindings*) const { raiseCannotEvaluate(); }

uint64_t CachingExpression::hash(ExpressionAnalysisContext& context) const {
   // The kind separates the wrapper from its bare input. The cache parameters stay out because
   // equals ignores them, and equal expressions must hash alike.
   uint64_t words[2] = {static_cast<uint64_t>(ExpressionKind::CachingExpression), context.hash(*input)};
   return hashWords(words, words + 2);
}

bool CachingExpression::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   return other.getKind() == ExpressionKind::CachingExpression && context.equals(*input, *static_cast<const CachingExpression&>(other).input);
}

}
