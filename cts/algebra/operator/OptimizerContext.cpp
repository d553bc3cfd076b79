// Deriving the optimizer context of an operator's input.
#include "cts/algebra/operator/OptimizerContext.hpp"

#include "cts/algebra/Operator.hpp"
#include "infra/parallel/Transaction.hpp"

namespace norda {

namespace {
// Every pass descends into an operator's inputs through their contexts: a statement's time limit and a
// cancel request reach the optimizer there.
void checkDescent() { TransactionBase::checkCurrentForCancelation(); }

bool flagFor(OptimizerContext::DuplicateMode mode, bool parentFlag) {
   switch (mode) {
      case OptimizerContext::DuplicateMode::Sensitive: return false;
      case OptimizerContext::DuplicateMode::Insensitive: return true;
      default: return parentFlag;
   }
}
}

OptimizerContext OptimizerContext::forInput(OptimizerContext&& parent, const algebra::Operator& op, DuplicateMode mode) {
   checkDescent();
   OptimizerContext result(std::move(parent.required));
   op.getRequiredIUs(result.required);
   result.duplicateInsensitive = flagFor(mode, parent.duplicateInsensitive);
   return result;
}

OptimizerContext OptimizerContext::forInput(const OptimizerContext& parent, const algebra::Operator& op, DuplicateMode mode) {
   checkDescent();
   OptimizerContext result(algebra::IUSet(parent.required));
   op.getRequiredIUs(result.required);
   result.duplicateInsensitive = flagFor(mode, parent.duplicateInsensitive);
   return result;
}

}
