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

}

std::vector<norda::SqlValue> convertBindParameters(const BindMessage& message, const std::vector<norda::Type>& types,
   norda::TransactionBase& transaction) {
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
         values.push_back(readBinary(resources.stringAllocator, *bytes, type, format, i));
         continue;
      }
      norda::SqlValue text = norda::SqlValue::fromString(std::string(*bytes), false, textType);
      values.push_back(type.getTag() == norda::TypeTag::Unknown ? std::move(text) : text.castTo(type, norda::ErrorHandling::Trap));
   }
   return values;
}

}
