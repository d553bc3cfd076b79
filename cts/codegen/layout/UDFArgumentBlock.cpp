// The layout of the argument block of a user-defined function call.
#include "cts/codegen/layout/UDFArgumentBlock.hpp"

#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"

namespace norda::codegen {

UDFArgumentBlock::UDFArgumentBlock(const UDFFunctionInterface& interface, Convention convention) {
   const Type& resultType = interface.resultType.type;
   // A table-generating function hands its rows to a consumer instead.
   if (interface.resultType.entries.empty() && resultType.getTag() != TypeTag::Void) {
      // A library cannot make a string value that outlives its call; it fills a string whose buffer comes
      // from the query's memory (or stays its own), which the caller then takes as the value.
      const bool scriptString = convention == Convention::Library && resultType.isDynamicString();
      Field field{layout.declareMember("result", scriptString ? static_cast<uint8_t>(ir::Type::Ptr) : SqlValue::getIRKind(resultType)), std::nullopt, resultType};
      field.scriptString = scriptString;
      if (resultType.isNullable()) field.null = layout.declareMember("resultNull", ir::Type::Int1);
      result = field;
   }
   for (const UDFParameter& parameter : interface.arguments) {
      if (!parameter.entries.empty()) {
         arguments.push_back({layout.declareMember("table", ir::Type::Ptr), std::nullopt, Type(TypeTag::Void, false), true});
         continue;
      }
      // Inside a strict function no argument is NULL: the caller does not call it with one.
      Type type = interface.strict ? parameter.type.withNullable(false) : parameter.type;
      Field field{layout.declareMember("argument", SqlValue::getIRKind(type)), std::nullopt, type};
      if (type.isNullable()) field.null = layout.declareMember("argumentNull", ir::Type::Int1);
      arguments.push_back(field);
   }
}

}
