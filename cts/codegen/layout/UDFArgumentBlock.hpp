// The argument block of a call of a compiled user-defined function: the memory through which the
// caller hands over the arguments and receives the result. Caller and function lay it out from the
// same interface: the result and its null flag first (without either for a void function), then
// per argument its value and, for a nullable type of a function that is not strict, its null flag, or
// for a table argument the address of the caller's rows. A function of an extension library receives a
// string result through a growable string of the caller's instead of a value field.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "rts/types/Type.hpp"

#include <optional>
#include <string_view>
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
      // A table argument: the address of the caller's temporary table record (TempTableMaterializer), never NULL.
      bool table = false;
      // The result field holds the address of a norda::ScriptString the caller provides, zero-filled.
      bool scriptString = false;
   };

   // How the function takes its result: compiled code of the engine writes a value of the result type;
   // a function of an extension library writes a string result into a norda::ScriptString.
   enum class Convention : uint8_t { Compiled, Library };

   explicit UDFArgumentBlock(const UDFFunctionInterface& interface, Convention convention = Convention::Compiled);
   // The convention of functions of the language of that name.
   static Convention conventionOf(std::string_view language) { return language == "norda_c" ? Convention::Library : Convention::Compiled; }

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
