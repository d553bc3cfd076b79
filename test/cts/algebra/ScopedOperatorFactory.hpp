// Lets a test read one operator kind with a class of its own and gives the kind back to its real
// class when the test ends, so that other tests of the program read the real operator.
#pragma once

#include "cts/algebra/PlanReader.hpp"

namespace norda::test {

class ScopedOperatorFactory {
   public:
   ScopedOperatorFactory(algebra::OperatorKind kind, algebra::PlanReader::OperatorFactory factory) : kind(kind), previous(algebra::PlanReader::registerOperator(kind, factory)) {}
   ScopedOperatorFactory(const ScopedOperatorFactory&) = delete;
   ScopedOperatorFactory& operator=(const ScopedOperatorFactory&) = delete;
   ~ScopedOperatorFactory() { algebra::PlanReader::registerOperator(kind, previous); }

   private:
   algebra::OperatorKind kind;
   algebra::PlanReader::OperatorFactory previous;
};

}
