// The argument block of a call of a compiled user-defined function: the memory through which the
// caller hands over the arguments and receives the result. Caller and function lay it out from the
// same interface: the result and its null flag first (without either for a void function), then
// per argument its value and, for a nullable type of a function that is not strict, its null flag, or
// for a table argument the address of the caller's rows.
#pragma once

#include "cts/codegen/QueryStateLayout.hpp"
#include "cts/codegen/types/Type.hpp"

#include <optional>
#include <vector>

namespace norda {
struct UDFFunctionInterface;
}

namespace norda::codegen {

class UDFArgumentBlock {
   public:
   struct Field {
      QueryStateLayout::MemberId value = 0;
      std::optional<QueryStateLayout::MemberId> null;
      Type type;
      // A table argument: the address of the caller's rows (a norda::UDFResultRows), never NULL.
      bool table = false;
   };

   explicit UDFArgumentBlock(const UDFFunctionInterface& interface);

   // None for a void or table-generating function.
   const std::optional<Field>& getResult() const { return result; }
   const std::vector<Field>& getArguments() const { return arguments; }
   const QueryStateLayout& getLayout() const { return layout; }

   // The parameter types of the compiled function: the query resources, the transaction and the block;
   // a table-generating function takes the query state, the thread state and the consumer before the block.
   static constexpr unsigned parameterCount = 3;
   static constexpr unsigned tableParameterCount = 6;

   private:
   QueryStateLayout layout;
   std::optional<Field> result;
   std::vector<Field> arguments;
};

}
