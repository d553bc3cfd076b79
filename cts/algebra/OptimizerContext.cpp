// Deriving the optimizer context of an operator's input.
#include "cts/algebra/OptimizerContext.hpp"

#include "cts/algebra/Operator.hpp"

namespace norda {

namespace {
// Derives the context handed to an operator's input: the IUs required above plus those the
// operator's own expressions use, and a flag for duplicate insensitivity that the mode sets,
// clears or inherits from the parent.
bool flagFor(OptimizerContext::DuplicateMode mode, bool parentFlag) {
   switch (mode) {
      case OptimizerContext::DuplicateMode::Sensitive: return false;
      case OptimizerContext::DuplicateMode::Insensitive: return true;
      default: return parentFlag;
   }
}
}

OptimizerContext OptimizerContext::forInput(OptimizerContext&& parent, const algebra::Operator& op, DuplicateMode mode) {
   // Takes the parent's set instead of copying it, so the parent must not serve another input
   // afterwards.
   OptimizerContext result(std::move(parent.required));
   op.getRequiredIUs(result.required);
   result.duplicateInsensitive = flagFor(mode, parent.duplicateInsensitive);
   return result;
}

OptimizerContext OptimizerContext::forInput(const OptimizerContext& parent, const algebra::Operator& op, DuplicateMode mode) {
   OptimizerContext result(algebra::IUSet(parent.required));
   op.getRequiredIUs(result.required);
   result.duplicateInsensitive = flagFor(mode, parent.duplicateInsensitive);
   return result;
}

}
