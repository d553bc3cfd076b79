// The consumers' base behaviour.
#include "cts/algebra/result/Consumer.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"

namespace norda {

// By default a consumer leaves the plan unchanged and hands its ownership straight back.
Consumer::~Consumer() = default;

std::unique_ptr<algebra::ExecutionTarget> Consumer::preparePlan(std::unique_ptr<algebra::ExecutionTarget> plan) { return plan; }

}
