// The registry of operator translators by operator kind.
#include "cts/codegen/querycompilation/TranslationMapping.hpp"

#include "cts/algebra/Operator.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "infra/util/RuntimeException.hpp"

#include <unordered_map>

namespace norda::codegen {

namespace {

std::unordered_map<algebra::OperatorKind, TranslationMapping::Factory>& factories() {
   static std::unordered_map<algebra::OperatorKind, TranslationMapping::Factory> table;
   return table;
}

}

void TranslationMapping::registerTranslator(algebra::OperatorKind kind, Factory factory) {
   if (!factories().emplace(kind, factory).second)
      RuntimeException::throwAssertionFailed("an operator kind got a second translator");
}

std::unique_ptr<OperatorTranslator> TranslationMapping::createTranslator(const algebra::Operator& op, CompilationContext& context,
                                                                         Pipeline& pipeline, const algebra::IUSet& requiredIUs) {
   if (op.getKind() == algebra::OperatorKind::ExecutionTarget) return context.getTarget().createTranslator(op, context, pipeline, requiredIUs);
   auto found = factories().find(op.getKind());
   if (found == factories().end())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/TranslationMapping",
                                                                    "Operators of kind \"{0}\" cannot be compiled yet.",
                                                                    algebra::getOperatorKindName(static_cast<unsigned>(op.getKind()))));
   return found->second(op, context, pipeline, requiredIUs);
}

}
