// Conversion of Bind parameter values: NULLs, text cast to the parameter type, binary forms read by input functions.
#include "tools/nordad/BindParameters.hpp"

#include "cts/algebra/ConstantAdjustment.hpp"
#include "cts/codegen/types/ComparedNumericValue.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "cts/compiler/ExecuteCompiler.hpp"
#include "cts/infra/CatalogFunctions.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "tools/nordad/ExtendedMessages.hpp"
#include "tools/nordad/NumericParameterText.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

namespace {

constexpr const char* modulePath = "tools/nordad/ClientConnection";
constexpr norda::Type textType(norda::TypeTag::Varchar, false);
constexpr uint32_t numericOid = 1700;
constexpr uint32_t numericArrayOid = 1231;
constexpr uint32_t firstUserTypeOid = 10000;
constexpr uint32_t nameOid = 19;

norda::SqlValue readBinary(norda::StringAllocator& allocator, std::string_view bytes, norda::Type type, uint16_t format,
   size_t index) {
   const norda::codegen::TypeLogic& logic = norda::codegen::TypeLogic::get(type.getTag());
   norda::InputFunction input = format == 1 ? logic.getInputPGBinaryFunction() : logic.getInputBinaryFunction();
   if (!input)
      throw norda::RuntimeException(norda::makeSqlstate("42883"),
         norda::LocalizedString(modulePath, "no binary input function available for parameter {0}", uint64_t{index + 1}));
   norda::data128_t value = input(allocator, type, norda::RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())));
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

// The engine type of a declared OID without the catalog: the unknown type, left to the context, for 0, for
// numeric and numeric[], whose precision and scale a declaration does not give, and for a user-defined type's OID,
// whose kind only the catalog knows.
norda::Type engineTypeOf(uint32_t oid) {
   if (oid == 0 || oid == numericOid || oid == numericArrayOid || oid >= firstUserTypeOid) return norda::Type(norda::TypeTag::Unknown, true);
   return norda::Type::interpretPGType(oid, 0);
}

// The client declared a type the parameter could not be given, so its binary form is not the one the
// parameter's type reads.
void checkBinaryDeclaration(const std::vector<uint32_t>& declaredOids, size_t index, norda::Type type) {
   if (index >= declaredOids.size() || declaredOids[index] == 0) return;
   const uint32_t declared = declaredOids[index];
   if (engineTypeOf(declared).getTag() != norda::TypeTag::Unknown || type.getPGType().oid == declared) return;
   throw norda::RuntimeException(norda::makeSqlstate("0A000"),
      norda::LocalizedString(modulePath, "parameter {0} is declared with type OID {1}, which has no binary input here; send it as text",
         uint64_t{index + 1}, uint64_t{declared}));
}

bool declaredNumeric(const std::vector<uint32_t>& declaredOids, size_t index) {
   return index < declaredOids.size() && declaresNumeric(declaredOids[index]);
}

bool declaredNumericArray(const std::vector<uint32_t>& declaredOids, size_t index) {
   return index < declaredOids.size() && declaredOids[index] == numericArrayOid;
}

// The decimal text of a binary numeric or numeric array the client declared so, where the statement gave the
// parameter a type that does not read that form: what the client would have sent as text.
std::optional<std::string> declaredNumericText(std::string_view bytes, norda::Type type, uint16_t format, size_t index,
   const std::vector<uint32_t>& declaredOids) {
   if (format != 1) return std::nullopt;
   if (declaredNumeric(declaredOids, index) && type.getTag() != norda::TypeTag::Numeric) return numericTextOfPGBinary(bytes);
   if (declaredNumericArray(declaredOids, index) && type.getPGType().oid != numericArrayOid) return numericArrayTextOfPGBinary(bytes);
   return std::nullopt;
}

// One parameter's value as its type reads it: binary forms by the type's input, text as the query text's values.
norda::SqlValue readValue(norda::StringAllocator& allocator, std::string_view bytes, norda::Type type, uint16_t format, size_t index,
   const std::vector<uint32_t>& declaredOids) {
   // A declared numeric takes the type of its context, which its decimal text reaches as a text value would.
   std::optional<std::string> numericText = declaredNumericText(bytes, type, format, index, declaredOids);
   // The binary form of a name is its text, and names are text here.
   const bool nameText = format == 1 && index < declaredOids.size() && declaredOids[index] == nameOid;
   if (format != 0 && !numericText && !nameText) {
      checkBinaryDeclaration(declaredOids, index, type);
      return readBinary(allocator, bytes, type, format, index);
   }
   // Text reaches the casts and the tables as the query text does: well-formed UTF-8 without NUL bytes.
   if (!numericText) norda::StringRuntime::validateUtf8String(bytes);
   norda::SqlValue text = norda::SqlValue::fromString(numericText ? std::move(*numericText) : std::string(bytes), false, textType);
   return type.getTag() == norda::TypeTag::Unknown ? text : text.castTo(type, norda::ErrorHandling::Trap);
}

// A numeric compared with numeric values, read as its type reads it, or else as the value of the type that compares
// the same as the exact one; a value that is no number keeps its error.
norda::SqlValue readComparedNumeric(norda::StringAllocator& allocator, std::string_view bytes, norda::Type type, uint16_t format, size_t index,
   const std::vector<uint32_t>& declaredOids, norda::ParameterComparison comparison) {
   try {
      norda::SqlValue value = readValue(allocator, bytes, type, format, index, declaredOids);
      // The type's input rounds places beyond its scale: such a text compares as its exact value does.
      if (format == 0) norda::NumericRuntime::parseNumericExact(type, norda::RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())));
      if (format == 1 && index < declaredOids.size() && declaresNumeric(declaredOids[index])) {
         const std::string text = numericTextOfPGBinary(bytes);
         norda::NumericRuntime::parseNumericExact(type, norda::RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())));
      }
      return value;
   } catch (const norda::RuntimeException&) {
      std::optional<int64_t> standIn;
      if (format == 0) standIn = norda::comparedNumericValue(bytes, type.getSecondModifier(), comparison);
      else if (format == 1) standIn = norda::comparedNumericValue(numericTextOfPGBinary(bytes), type.getSecondModifier(), comparison);
      if (!standIn) throw;
      return norda::SqlValue::fromInteger(*standIn, type);
   }
}

// A value of a parameter that took a numeric type from its context, read as its type reads it, or else, where that
// type cannot hold its digits (22003) and the client declared the parameter numeric or left its type open, as the
// numeric of its own digits, which the statement is then compiled with (ownDigits). A value that is not stored
// (otherPlaces) takes the numeric of its own digits also where it has other places than the type: what the
// statement computes from it shows them (`0.25 * $1` with 2 is 0.50), and a value stored into a column would only
// be brought to the column's places again.
norda::SqlValue readNumericKeepingDigits(norda::StringAllocator& allocator, std::string_view bytes, norda::Type type, uint16_t format,
   size_t index, const std::vector<uint32_t>& declaredOids, bool otherPlaces, bool& ownDigits) {
   const bool open = index >= declaredOids.size() || declaredOids[index] == 0 || declaresNumeric(declaredOids[index]);
   auto ownText = [&] { return format == 0 ? std::string(bytes) : numericTextOfPGBinary(bytes); };
   if (otherPlaces && open && (format == 0 || format == 1)) {
      // A malformed binary value is left to the type's input function, which names the fault.
      std::optional<norda::SqlValue> own;
      try {
         own = norda::numericWithOwnDigits(ownText(), type, true);
      } catch (const norda::RuntimeException&) {
      }
      if (own) {
         ownDigits = true;
         return std::move(*own);
      }
   }
   try {
      return readValue(allocator, bytes, type, format, index, declaredOids);
   } catch (const norda::RuntimeException& error) {
      // The binary input refuses places beyond the type's with 0A000.
      const bool tooManyDigits = error.state == norda::makeSqlstate("22003") || (format == 1 && error.state == norda::makeSqlstate("0A000"));
      if (!open || !tooManyDigits || (format != 0 && format != 1)) throw;
      std::optional<norda::SqlValue> own = norda::numericWithOwnDigits(ownText(), type);
      if (!own) throw;
      ownDigits = true;
      return std::move(*own);
   }
}

bool fitsInteger(int64_t value, norda::TypeTag tag) {
   switch (tag) {
      case norda::TypeTag::SmallInt: return value >= INT16_MIN && value <= INT16_MAX;
      case norda::TypeTag::Integer: return value >= INT32_MIN && value <= INT32_MAX;
      default: return true;
   }
}

// A numeric the client declared and the statement compares once with an integer column or stores into one, read as
// the column's type reads it, or else stored rounded half away from zero (22003 beyond the type's range), compared
// as the integer of that type that compares the same, or where the type holds none, as a value of another type
// compiled into the statement (valuesCompiledIn). A value that is no number keeps its error.
norda::SqlValue readDeclaredNumericAsInteger(norda::StringAllocator& allocator, std::string_view bytes, norda::Type type, uint16_t format,
   size_t index, const std::vector<uint32_t>& declaredOids, norda::ParameterComparison comparison, bool& valuesCompiledIn) {
   try {
      return readValue(allocator, bytes, type, format, index, declaredOids);
   } catch (const norda::RuntimeException&) {
      std::optional<norda::IntegerPlacement> placement;
      if (format == 0) placement = norda::placeAmongIntegers(bytes);
      else if (format == 1) placement = norda::placeAmongIntegers(numericTextOfPGBinary(bytes));
      if (!placement) throw;
      if (comparison == norda::ParameterComparison::Stored) {
         std::optional<int64_t> rounded = placement->rounded();
         if (!rounded || !fitsInteger(*rounded, type.getTag())) norda::kernelvalues::throwIntegerOutOfRange(type.getTag());
         return norda::SqlValue::fromInteger(*rounded, type);
      }
      if (std::optional<int64_t> standIn = placement->comparedValue(comparison); standIn && fitsInteger(*standIn, type.getTag()))
         return norda::SqlValue::fromInteger(*standIn, type);
      valuesCompiledIn = true;
      return norda::algebra::integerComparand(*placement, comparison);
   }
}

}

norda::Type declaredParameterType(uint32_t oid, norda::Transaction& transaction) {
   // A user-defined type's OID, as row descriptions carry it, names an enum or a composite type, which the
   // number alone does not tell.
   if (oid >= firstUserTypeOid)
      if (std::optional<norda::Type> user = norda::CatalogFunctions::userTypeOf(transaction, oid)) return *user;
   return engineTypeOf(oid);
}

bool declaresNumeric(uint32_t oid) { return oid == numericOid; }

BoundParameters convertBindParameters(const BindMessage& message, const std::vector<norda::Type>& types,
   const std::vector<uint32_t>& declaredOids, const std::vector<norda::ParameterComparison>& comparisons, norda::TransactionBase& transaction) {
   // The casts from text that make new bytes (byte strings, arrays) take the memory of the current
   // transaction, and the text forms read its session's settings.
   norda::CurrentTransactionScope current(transaction);
   norda::QueryResourcesWithBuffer<norda::shortEvaluationBufferSize> resources(transaction);
   BoundParameters bound;
   bound.values.reserve(types.size());
   for (size_t i = 0; i < types.size(); ++i) {
      const std::optional<std::string_view>& bytes = message.parameterValues[i];
      norda::Type type = types[i];
      if (!bytes) {
         bound.values.push_back(norda::SqlValue::fromData({}, true, type));
         continue;
      }
      uint16_t format = message.parameterFormat(i);
      const norda::ParameterComparison comparison = i < comparisons.size() ? comparisons[i] : norda::ParameterComparison::None;
      if (declaredNumeric(declaredOids, i) && norda::isIntegerTag(type.getTag()) && comparison != norda::ParameterComparison::None)
         bound.values.push_back(
            readDeclaredNumericAsInteger(resources.stringAllocator, *bytes, type, format, i, declaredOids, comparison, bound.valuesCompiledIn));
      else if (type.getTag() == norda::TypeTag::Numeric && comparison != norda::ParameterComparison::None &&
         comparison != norda::ParameterComparison::Stored)
         bound.values.push_back(readComparedNumeric(resources.stringAllocator, *bytes, type, format, i, declaredOids, comparison));
      else if (type.getTag() == norda::TypeTag::Numeric) {
         bool ownDigits = false;
         const bool otherPlaces = comparison != norda::ParameterComparison::Stored;
         bound.values.push_back(readNumericKeepingDigits(resources.stringAllocator, *bytes, type, format, i, declaredOids, otherPlaces, ownDigits));
         if (ownDigits) bound.valuesCompiledIn = bound.valueDigits = true;
      } else
         bound.values.push_back(readValue(resources.stringAllocator, *bytes, type, format, i, declaredOids));
   }
   return bound;
}

}
