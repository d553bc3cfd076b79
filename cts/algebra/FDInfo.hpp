// The functional dependencies and candidate keys of an operator's output.
#pragma once

#include "cts/algebra/IUSet.hpp"

#include <utility>
#include <vector>

namespace norda {

// Determinants occur once each, in the order they were added, so that the dependencies are
// iterated independently of addresses.
struct FDInfo {
   std::vector<std::pair<algebra::IUSet, algebra::IUSet>> dependencies;
   std::vector<algebra::IUSet> keys;
};

}
