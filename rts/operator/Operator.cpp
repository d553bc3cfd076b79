// The out-of-line destructor of the run-time operator base, which anchors its virtual table.
#include "rts/operator/Operator.hpp"

namespace norda {

Operator::~Operator() = default;

}
