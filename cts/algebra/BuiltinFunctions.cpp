// The entries of the built-in function table that the algebra knows so far.
#include "cts/algebra/BuiltinFunctions.hpp"

namespace norda::algebra {

namespace {
// The conjunction and disjunction of any number of arguments; the other functions join the table
// with their expression classes.
constexpr BuiltinFunction table[] = {{BuiltinFunctions::andFunction, 0, "and"}, {BuiltinFunctions::orFunction, 0, "or"}};
}

const BuiltinFunction* BuiltinFunctions::find(uint32_t number) {
   for (const BuiltinFunction& entry : table)
      if (entry.number == number) return &entry;
   return nullptr;
}

const BuiltinFunction* BuiltinFunctions::find(std::string_view name) {
   for (const BuiltinFunction& entry : table)
      if (name == entry.name) return &entry;
   return nullptr;
}

}
