// A non-owning pointer to an operator, registered with its target so that the target can null or re-point it.
#pragma once

namespace norda::algebra {

class Operator;

class OperatorReference {
   public:
   explicit OperatorReference(Operator* target = nullptr);
   OperatorReference(const OperatorReference&) = delete;
   OperatorReference& operator=(const OperatorReference&) = delete;
   ~OperatorReference();

   // Re-registers with the new target; nothing happens when it is the current one.
   OperatorReference& operator=(Operator* newTarget);
   Operator* get() const { return target; }
   Operator* operator->() const { return target; }

   private:
   friend class Operator;

   Operator* target;
};

}
