// The analysed argument list of a function call: positional arguments in call order and named ones
// by name, each a value or a table passed as TABLE(name).
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "cts/semana/CollateInfo.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace algebra {
class Expression;
}
namespace sqlparser {
struct Node;
}

struct CallArgument {
   // The named argument's node, or the value's for a positional one: where later checks point.
   const sqlparser::Node* source = nullptr;
   // The value; for a table argument the table variable it passes, typed void.
   std::unique_ptr<algebra::Expression> expression;
   CollateInfo collation;
   bool table = false;
   // A table argument's columns, in order.
   std::vector<std::pair<std::string, Type>> columns;

   CallArgument();
   CallArgument(CallArgument&&) noexcept;
   CallArgument& operator=(CallArgument&&) noexcept;
   ~CallArgument();
};

struct CallArguments {
   std::vector<CallArgument> positional;
   // In call order, so that the first one left over is the one reported.
   std::vector<std::pair<std::string, CallArgument>> named;
   // The list's node, where count errors point; null for an empty list.
   const sqlparser::Node* list = nullptr;
};

}
