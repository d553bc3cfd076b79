// Makes a plan compute each group of equal materialising subplans once, through shared explicit scans.
#pragma once

#include <memory>

namespace norda::algebra {

class EquivalenceInfo;
class Operator;

// The operators of the plan found equal to earlier ones, bottom-up, each with its representative.
EquivalenceInfo matchEquivalentOperators(Operator& root);

// Takes the plan over and returns it, rewritten or, when no two operators are equal, unchanged.
std::unique_ptr<Operator> deduplicateTree(std::unique_ptr<Operator> plan);

}
