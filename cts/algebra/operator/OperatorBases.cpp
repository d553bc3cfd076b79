// Input handling of the unary and binary operator bases.
#include "cts/algebra/operator/OperatorBases.hpp"

namespace norda::algebra {

// The derived operator's members are already destroyed when this runs, so its own expressions and
// IUs go before the input does.
UnaryOperator::~UnaryOperator() { input.reset(); }

void UnaryOperator::enumerateInputs(const SlotCallback& callback) {
   if (input) callback(input);
}

double UnaryOperator::estimateInputCardinality() const { return input->estimateOutputCardinality(); }

BinaryOperator::~BinaryOperator() {
   right.reset();
   left.reset();
}

void BinaryOperator::enumerateInputs(const SlotCallback& callback) {
   // Callbacks must cope with a null slot here, unlike in the unary version.
   callback(left);
   callback(right);
}

}
