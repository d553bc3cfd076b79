// Resolution, text forms and signatures of bounded quantities.
#include "infra/util/MemoryLimit.hpp"

#include "infra/util/HashWords.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace norda {

namespace {

// Builds amounts that are either fixed or a fraction of a total, converts them from and to setting
// text and JSON, and reduces them to a plain number once the total is known. Parsed text and JSON
// both end in the factories relative and absolute, which normalise the value, so that equality and
// signature can work on the stored bits. The bounds are applied again in resolve, because a
// fraction cannot be clamped before there is a total to multiply it with.
constexpr const char* modulePath = "norda/infra/util/MemoryLimit";

// ceil(total x fraction) as an unsigned 64-bit number, saturating at the top.
uint64_t scaledCeiling(uint64_t total, double fraction) {
   // The total becomes a double first, so one above 2^53 may be rounded. A total of 10 and a
   // fraction of 0.25 give 2.5 and thus 3.
   double scaled = std::ceil(static_cast<double>(total) * fraction);
   // The negated comparison also catches NaN, which would pass a test for scaled <= 0 and reach
   // the cast.
   if (!(scaled > 0)) return 0;
   // The literal is 2^64, the first double beyond the range; casting it or anything larger to
   // uint64_t would be undefined.
   if (scaled >= 18446744073709551616.0) return BoundedQuantity::unbounded;
   return static_cast<uint64_t>(scaled);
}

constexpr EnumMapper::Entry unitNames[] = {{"relative", 0}, {"absolute", 1}};
constexpr EnumMapper unitMapper(unitNames);

// An unsigned member: the reader's integers stop at 2^63 - 1, but the bounds reach 2^64 - 1.
// Like the integer reader, it takes the leading digits and saturates; a negative number is 0.
uint64_t readUnsigned(json::IO& io, const char* key) {
   io.noteKey(key);
   const JSONNode* child = io.current().tryFindChild(key);
   if (!child) io.throwMissingKey(key);
   child->checkJSONType(JSONNode::Number);
   const std::string& text = child->value;
   if (!text.empty() && text[0] == '-') return 0;
   uint64_t result = 0;
   // from_chars accepts no leading plus, hence the skip. It stops at the first character that is
   // not a digit, so "12.5" yields 12, and text without leading digits leaves the result at 0.
   auto [end, error] = std::from_chars(text.data() + (!text.empty() && text[0] == '+'), text.data() + text.size(), result);
   (void)end;
   return error == std::errc::result_out_of_range ? BoundedQuantity::unbounded : result;
}

}

const EnumMapper& enumMapperOf(BoundedQuantity::Unit) { return unitMapper; }

BoundedQuantity BoundedQuantity::relative(double fraction, uint64_t minValue, uint64_t maxValue) noexcept {
   BoundedQuantity result(Unit::Relative, 0, minValue, maxValue);
   // Adding +0.0 turns -0.0 into +0.0, so equal fractions have equal signatures.
   result.value.fraction = fraction + 0.0;
   return result;
}

BoundedQuantity BoundedQuantity::absolute(uint64_t amount, uint64_t minValue, uint64_t maxValue) noexcept {
   // The upper bound is applied last and wins here when the bounds cross: amount 5 with bounds 10
   // and 8 becomes 10, then 8. resolve clamps in the opposite order and returns 10 for that
   // quantity.
   uint64_t clamped = amount < minValue ? minValue : amount;
   if (clamped > maxValue) clamped = maxValue;
   return BoundedQuantity(Unit::Absolute, clamped, minValue, maxValue);
}

uint64_t BoundedQuantity::resolve(uint64_t total) const noexcept {
   // An absolute quantity ignores the total. For a relative one, 1001 x 0.5 is 500.5, rounded up
   // to 501, and a maxValue of 400 then cuts it to 400.
   uint64_t result = unit == Unit::Absolute ? value.amount : scaledCeiling(total, value.fraction);
   if (result > maxValue) result = maxValue;
   if (result < minValue) result = minValue;
   return result;
}

uint64_t BoundedQuantity::signature() const noexcept {
   // For a relative quantity the first word is the bit pattern of the fraction, since both union
   // members share the same eight bytes. The unit is hashed too, so that a fraction and an amount
   // with equal bits differ in the input.
   uint64_t words[4] = {value.amount, static_cast<uint64_t>(unit), minValue, maxValue};
   return hashWords(words, words + 4);
}

bool BoundedQuantity::operator==(const BoundedQuantity& other) const noexcept {
   // Compares the same four words that signature hashes, so equal quantities have equal
   // signatures. Fractions are compared by their bits, without a tolerance.
   return unit == other.unit && value.amount == other.value.amount && minValue == other.minValue &&
      maxValue == other.maxValue;
}

SettingInterpretationResult<MemoryLimit> MemoryLimit::fromString(const char* text, bool zeroIsLimit) {
   size_t length = std::strlen(text);
   if (length) {
      // The last character alone selects the interpreter. If that one fails, the other is not
      // tried, and its own message gives way to the common one below, which empty text gets as
      // well.
      if (text[length - 1] == '%') {
         auto fraction = PercentageSettingInterpreter().interpret(text);
         if (fraction.isSuccess()) return MemoryLimit(BoundedQuantity::relative(fraction.value));
      } else {
         auto size = SizeSettingInterpreter().interpret(text);
         if (size.isSuccess()) {
            uint64_t amount = size.value;
            // Applies to sizes alone: a percentage of zero stays a fraction of 0 whatever
            // zeroIsLimit says.
            if (!amount && !zeroIsLimit) amount = unbounded;
            return MemoryLimit(BoundedQuantity::absolute(amount));
         }
      }
   }
   return {LocalizedString(modulePath,
              "memory limit must either be a percentage value or an absolute value in kibi (k), mebi (m), gibi (g), "
              "or tebi (t) bytes"),
      false};
}

std::string MemoryLimit::toString() const {
   if (isRelative()) return PercentageSettingInterpreter().toString(getFraction());
   return SizeSettingInterpreter().toString(getAmount());
}

std::string MemoryLimit::toJSON() const {
   LeanStringStream<64> out;
   JSONWriter writer(out, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   writer.stringValue(toString());
   return out.str();
}

void json::ValueIO<BoundedQuantity>::input(IO& io, BoundedQuantity& value) {
   io.expectObject();
   io.enterObject();
   BoundedQuantity::Unit unit = BoundedQuantity::Unit::Absolute;
   // The unit has to be known before "value" is read, because it decides between a double and an
   // unsigned integer.
   io.field("unit", unit);
   double fraction = 0;
   uint64_t amount = 0;
   if (unit == BoundedQuantity::Unit::Relative)
      io.field("value", fraction);
   else
      amount = readUnsigned(io, "value");
   uint64_t minValue = readUnsigned(io, "minValue");
   uint64_t maxValue = readUnsigned(io, "maxValue");
   io.leaveObject();
   // The result goes through the factories, so an absolute value of 5 with bounds 10 and 20 is
   // stored as 10. The target is assigned last and keeps its old content when reading a key
   // throws.
   value = unit == BoundedQuantity::Unit::Relative ? BoundedQuantity::relative(fraction, minValue, maxValue)
                                                   : BoundedQuantity::absolute(amount, minValue, maxValue);
}

void json::ValueIO<BoundedQuantity>::output(IO& io, const BoundedQuantity& value) {
   JSONDocWriter& writer = io.getWriter();
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
   writer.objectEntry("unit");
   io.writeEnum(unitMapper, static_cast<int32_t>(value.getUnit()));
   writer.objectEntry("value");
   if (value.isRelative())
      writer.doubleValue(value.getFraction());
   else
      writer.uintValue(value.getAmount());
   writer.objectEntry("minValue");
   // Bounds are written unsigned, so unbounded appears as 18446744073709551615, which readUnsigned
   // takes back unchanged.
   writer.uintValue(value.getMinValue());
   writer.objectEntry("maxValue");
   writer.uintValue(value.getMaxValue());
   writer.endObject(state);
}

// MemoryLimit adds no fields to its base, so filling the base part sets the whole object.
void json::ValueIO<MemoryLimit>::input(IO& io, MemoryLimit& value) { ValueIO<BoundedQuantity>::input(io, value); }

void json::ValueIO<MemoryLimit>::output(IO& io, const MemoryLimit& value) { ValueIO<BoundedQuantity>::output(io, value); }

void json::ValueIO<CoreCount>::input(IO& io, CoreCount& value) { ValueIO<BoundedQuantity>::input(io, value); }

void json::ValueIO<CoreCount>::output(IO& io, const CoreCount& value) { ValueIO<BoundedQuantity>::output(io, value); }

}
