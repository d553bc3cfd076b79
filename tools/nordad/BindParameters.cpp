// Conversion of Bind parameter values: NULLs, text cast to the parameter type, binary forms read by input functions.
#include "tools/nordad/BindParameters.hpp"

#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/KernelCatalog.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "tools/nordad/ExtendedMessages.hpp"

#include <string>

namespace server {

namespace {

constexpr const char* modulePath = "tools/nordad/ClientConnection";
constexpr norda::Type textType(norda::TypeTag::Varchar, false);

norda::SqlValue readBinary(norda::StringAllocator& allocator, std::string_view bytes, norda::Type type, uint16_t format,
   size_t index) {
   const norda::codegen::TypeLogic& logic = norda::codegen::TypeLogic::get(type.getTag());
   norda::InputFunction input = format == 1 ? logic.getInputPGBinaryFunction() : logic.getInputBinaryFunction();
   if (!input)
      throw norda::RuntimeException(norda::makeSqlstate("42883"),
         norda::LocalizedString(modulePath, "no binary input function available for parameter {0}", uint64_t{index + 1}));
   norda::data128_t value = input(&allocator, type, norda::RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())));
   switch (norda::codegen::TypeLogic::getStorageClass(type.getTag())) {
      case 0: return norda::SqlValue::fromData({}, true, type);
      case 8: {
         norda::RuntimeString string;
         string.words[0] = value.low;
         string.words[1] = value.high;
         return norda::SqlValue::fromString(std::string(string.data(), string.length()), false, type);
      }
      default: return norda::SqlValue::fromData(value, false, type);
   }
}

// The client declared a type the parameter could not be given, so its binary form is not the one the
// parameter's type reads.
void checkBinaryDeclaration(const std::vector<uint32_t>& declaredOids, size_t index, norda::Type type) {
   if (index >= declaredOids.size() || declaredOids[index] == 0) return;
   const uint32_t declared = declaredOids[index];
   if (declaredParameterType(declared).getTag() != norda::TypeTag::Unknown || type.getPGType().oid == declared) return;
   throw norda::RuntimeException(norda::makeSqlstate("0A000"),
      norda::LocalizedString(modulePath, "parameter {0} is declared with type OID {1}, which has no binary input here; send it as text",
         uint64_t{index + 1}, uint64_t{declared}));
}

}

norda::Type declaredParameterType(uint32_t oid) {
   if (oid == 0 || oid == 1700) return norda::Type(norda::TypeTag::Unknown, true);
   return norda::Type::interpretPGType(oid, 0);
}

std::vector<norda::SqlValue> convertBindParameters(const BindMessage& message, const std::vector<norda::Type>& types,
   const std::vector<uint32_t>& declaredOids, norda::TransactionBase& transaction) {
   // The casts from text that make new bytes (byte strings, arrays) take the memory of the current
   // transaction, and the text forms read its session's settings.
   norda::CurrentTransactionScope current(transaction);
   norda::QueryResourcesWithBuffer<norda::shortEvaluationBufferSize> resources(transaction);
   std::vector<norda::SqlValue> values;
   values.reserve(types.size());
   for (size_t i = 0; i < types.size(); ++i) {
      const std::optional<std::string_view>& bytes = message.parameterValues[i];
      norda::Type type = types[i];
      if (!bytes) {
         values.push_back(norda::SqlValue::fromData({}, true, type));
         continue;
      }
      uint16_t format = message.parameterFormat(i);
      if (format != 0) {
         checkBinaryDeclaration(declaredOids, i, type);
         values.push_back(readBinary(resources.stringAllocator, *bytes, type, format, i));
         continue;
      }
      norda::SqlValue text = norda::SqlValue::fromString(std::string(*bytes), false, textType);
      values.push_back(type.getTag() == norda::TypeTag::Unknown ? std::move(text) : text.castTo(type, norda::ErrorHandling::Trap));
   }
   return values;
}

}
