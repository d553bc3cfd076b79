// The analysed argument list of a function call: positional arguments in call order and named ones
// by name, each a value or a table passed as TABLE(name).
#pragma once

#include "rts/types/Type.hpp"
#include "cts/semana/CollateInfo.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace algebra {
class Expression;
class IU;
class Operator;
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
   // A table argument of a query, TABLE (SELECT ...): the query's operator and its columns' IUs, in the
   // order of columns; the expression is empty then.
   std::unique_ptr<algebra::Operator> tableInput;
   std::vector<const algebra::IU*> tableIUs;

   CallArgument();
   CallArgument(CallArgument&&) noexcept;
   CallArgument& operator=(CallArgument&&) noexcept;
   ~CallArgument();
};

// A query passed to a table parameter, bound: its operator and one expression per column of the
// parameter, of the column's type.
struct BoundTableArgument {
   size_t parameter = 0;
   std::unique_ptr<algebra::Operator> input;
   std::vector<std::unique_ptr<algebra::Expression>> columns;

   BoundTableArgument();
   BoundTableArgument(BoundTableArgument&&) noexcept;
   BoundTableArgument& operator=(BoundTableArgument&&) noexcept;
   ~BoundTableArgument();
};

struct CallArguments {
   std::vector<CallArgument> positional;
   // In call order, so that the first one left over is the one reported.
   std::vector<std::pair<std::string, CallArgument>> named;
   // The list's node, where count errors point; null for an empty list.
   const sqlparser::Node* list = nullptr;
};

}
