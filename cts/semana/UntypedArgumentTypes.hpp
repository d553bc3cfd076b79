// The types that untyped arguments of a function call (parameters, NULLs) are given, the way PostgreSQL
// resolves its unknown values: as text wherever the function takes a string, else as double precision or
// integer, else as the other basic types.
#pragma once

#include "rts/types/Type.hpp"

#include <functional>
#include <vector>

namespace norda {

// Fills the untyped entries of the argument types (unknown, unknown[]) with the first choice that fits
// accepts; the choices are ranked per argument and tried by the sum of their ranks, so that the
// arguments take their most likely types together. False, with the types as they were, when none fits.
bool deduceUntypedArgumentTypes(std::vector<Type>& types, const std::function<bool(const std::vector<Type>&)>& fits);

}
