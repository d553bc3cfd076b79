// The out-of-line destructor of the run-time operator base.
#include "rts/operator/Operator.hpp"

namespace norda {

Operator::~Operator() = default;

}
