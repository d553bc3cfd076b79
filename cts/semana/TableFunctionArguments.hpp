// The declared parameters of the table functions the engine implements itself, what binding one call's arguments
// to them yields, and the lambda parameters and column bindings of a lambda argument's analysis.
#pragma once

#include "rts/types/Type.hpp"
#include "cts/semana/Scope.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norda {

class ExperimentalFeature;

// Gates the machine-learning table functions.
extern ExperimentalFeature machineLearningFunctions; // experimental_machine_learning_functions

namespace algebra {
class Expression;
class IU;
class IURef;
class Operator;
}
namespace sqlparser {
struct Node;
}

struct TableFunctionParameter {
   enum Kind : int32_t { Table = 0, Lambda = 1, Descriptor = 2, Scalar = 3 };
   enum Flags : uint8_t { Optional = 1, PlainExpressionAllowed = 2 };

   // Named arguments match it byte for byte.
   const char* name;
   Kind kind;
   uint8_t flags;
};

struct DescriptorColumn {
   std::string name;
   // unknown, not null, when the entry names no type.
   Type type;
};

// The argument bound to one parameter; the members of the parameter's kind are filled, all stay empty when the
// parameter was left out.
struct BoundArgument {
   std::unique_ptr<algebra::Operator> tableInput;
   std::vector<Scope::ColumnEntry> tableColumns;
   std::unique_ptr<algebra::Expression> scalar;
   std::vector<DescriptorColumn> descriptor;
   // Not analysed: the caller knows what the lambda's parameters stand for. Lives in the parse tree.
   const sqlparser::Node* lambda = nullptr;

   BoundArgument();
   BoundArgument(BoundArgument&&) noexcept;
   BoundArgument& operator=(BoundArgument&&) noexcept;
   ~BoundArgument();
};

// The number types the engine's own table functions compute with: smallint, integer, bigint, numeric, double.
inline bool isNumericArgumentTag(TypeTag tag) {
   return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt || tag == TypeTag::Numeric || tag == TypeTag::Double;
}

// The row one lambda parameter stands for: usually a table argument's columns.
using LambdaParameter = const std::vector<Scope::ColumnEntry>*;

// A column of a lambda parameter's row that the lambda's body reads: the caller computes source (the row's
// column) into iu, through which the body reads it.
struct LambdaColumnBinding {
   std::unique_ptr<algebra::IURef> source;
   std::unique_ptr<algebra::IU> iu;

   LambdaColumnBinding();
   LambdaColumnBinding(LambdaColumnBinding&&) noexcept;
   LambdaColumnBinding& operator=(LambdaColumnBinding&&) noexcept;
   ~LambdaColumnBinding();
};

}
