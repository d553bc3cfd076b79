// The plan names of the function volatility classes.
#include "cts/infra/FunctionBehavior.hpp"

namespace norda {

namespace {
constexpr EnumMapper::Entry behaviorNames[] = {{"immutable", 0}, {"stable", 1}, {"volatile", 2}};
constexpr EnumMapper behaviorMapper(behaviorNames);
}

const EnumMapper& enumMapperOf(FunctionBehavior) { return behaviorMapper; }

}
