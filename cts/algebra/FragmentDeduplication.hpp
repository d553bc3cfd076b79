// Makes a plan compute each group of equal materialising subplans once, through shared explicit scans.
#pragma once

#include <memory>

namespace norda::algebra {

class Operator;

// Takes the plan over and returns it, rewritten or, when no two operators are equal, unchanged.
std::unique_ptr<Operator> deduplicateTree(std::unique_ptr<Operator> plan);

}
