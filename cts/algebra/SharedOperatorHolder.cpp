// The shared owner of a materialised subplan.
#include "cts/algebra/SharedOperatorHolder.hpp"

#include "cts/algebra/Operator.hpp"

namespace norda::algebra {

SharedOperatorHolder::SharedOperatorHolder(std::unique_ptr<Operator>&& op) : op(std::move(op)) {}

SharedOperatorHolder::~SharedOperatorHolder() = default;

}
