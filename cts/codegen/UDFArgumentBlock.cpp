// The layout of the argument block of a user-defined function call.
#include "cts/codegen/UDFArgumentBlock.hpp"

#include "cts/codegen/SqlValue.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"

namespace norda::codegen {

UDFArgumentBlock::UDFArgumentBlock(const UDFFunctionInterface& interface) {
   const Type& resultType = interface.resultType.type;
   // A table-generating function hands its rows to a consumer instead.
   if (interface.resultType.entries.empty() && resultType.getTag() != TypeTag::Void) {
      Field field{layout.declareMember("result", SqlValue::getIRKind(resultType)), std::nullopt, resultType};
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
