// The interface of predicates that can turn into their own negation in place.
#pragma once

namespace norda::algebra {

class Predicate {
   public:
   virtual ~Predicate() = default;
   virtual void negate() = 0;
};

}
