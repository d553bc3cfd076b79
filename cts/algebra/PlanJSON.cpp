// The plan members of the JSON archive and the type names of plans.
#include "cts/algebra/PlanJSON.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/OperatorReference.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/algebra/CollationMember.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace norda::algebra {

namespace {

// Converts plan members between memory and JSON: operators, expressions, IUs, references,
// collations and constants. The input and output of a type must agree on its form; most hand the
// work to the PlanReader or PlanWriter behind the archive, or to the object's own write. Input
// reads at the archive's cursor, and the array readers move that cursor to each element and put it
// back on the array at the end. They append to the vector without clearing it. Constants are
// checked against their declared type while being read, and a mismatch raises a JSONException.
PlanWriter& planWriter(json::IO& io) { return static_cast<PlanWriter&>(io.getWriter()); }

constexpr const char* readerPath = "norda/cts/algebra/PlanReader";

template <typename Arg>
[[noreturn]] void failValue(const char* message, const Arg& argument) {
   throw JSONException(LocalizedString(readerPath, message, argument));
}

// Number of UTF-8 characters: every byte that does not continue a sequence.
uint64_t characterCount(const std::string& text) {
   uint64_t count = 0;
   // The two-byte character C3 A9 counts once: C3 masked with C0 gives C0 and is counted, A9 gives
   // 80 and is not. Malformed UTF-8 is not detected.
   for (unsigned char c : text) count += (c & 0xC0) != 0x80;
   return count;
}

}

JSONWriter::State beginOperatorObject(json::IO& io, const Operator& op) {
   JSONWriter::State state = io.getWriter().beginObject(JSONWriter::Style::Pretty);
   op.writeHeader(io);
   return state;
}

void endOperatorObject(json::IO& io, const Operator& op, const JSONWriter::State& state) {
   // The hook runs before the object is closed, so that anything it writes lands inside the
   // operator's object.
   planWriter(io).callOperatorHook(op);
   io.getWriter().endObject(state);
}

void readOptionalIU(json::IO& io, const char* key, std::unique_ptr<IU>& iu) {
   // A pointer left from before is dropped first, so it cannot survive when the key is absent.
   iu.reset();
   io.field(key, iu, json::Optional);
}

void writeOptionalIU(json::IO& io, const char* key, const std::unique_ptr<IU>& iu) {
   // A null IU leaves out the whole member, not just its value; readOptionalIU accepts the missing
   // key.
   if (iu) io.field(key, iu);
}

namespace {

// A value that is not NULL and neither 128 bits wide nor of the void type; a double as its IEEE-754 bits.
void writeNarrowValue(JSONDocWriter& writer, const SqlValue& value) {
   switch (value.getType().getBasicType()) {
      case BasicType::Bool: writer.boolValue(value.isTrue()); break;
      case BasicType::Int16:
      case BasicType::UInt32:
      case BasicType::Int32:
      case BasicType::Int64: writer.intValue(value.getIntegerValue(value.getType())); break;
      // Written unsigned, because values from 2^63 upwards would come out negative as a signed
      // integer: 18446744073709551615 would become -1.
      case BasicType::UInt64: writer.uintValue(value.getData().low); break;
      // 1.0 has the bits 3FF0000000000000 and is written as 4607182418800017408; -0.0 gives
      // -9223372036854775808. Infinity and NaN, which JSON numbers cannot express, pass the same
      // way.
      case BasicType::Double: writer.intValue(static_cast<int64_t>(value.getData().low)); break;
      case BasicType::Varlen: writer.stringValue(value.getPayload()); break;
      // Callers deal with these two types before coming here. Nothing is written for them, which
      // after an objectEntry would leave a key without a value.
      case BasicType::Fixed128:
      case BasicType::Void: break;
   }
}

// The value alone, its type being written once for the list: as ValueIO<SqlValue> writes it, a 128-bit
// value as [low, high].
void writeBareValue(JSONDocWriter& writer, const SqlValue& value) {
   if (value.isNull()) {
      writer.nullValue();
      return;
   }
   switch (value.getType().getBasicType()) {
      case BasicType::Fixed128: {
         auto pair = writer.beginArray(JSONWriter::Style::Compact);
         // The halves are signed in the text: 2^64 becomes [0,1] and -1 becomes [-1,-1].
         writer.intValue(static_cast<int64_t>(value.getData().low));
         writer.intValue(static_cast<int64_t>(value.getData().high));
         writer.endArray(pair);
         break;
      }
      // Void carries no data, yet an element must appear so that the array has as many entries as
      // the list.
      case BasicType::Void: writer.intValue(0); break;
      default: writeNarrowValue(writer, value);
   }
}

}

// Writes the list as one object with a shared type and bare values, or returns false with nothing
// written, so that the caller can still choose another form. It needs a PlanWriter with compaction
// on, a non-empty list, and elements that are all constants of one type. The integers 3, NULL and
// 7 of the same nullable type give "values":[3,null,7].
bool writeConstantList(json::IO& io, const std::vector<std::unique_ptr<Expression>>& list) {
   auto* writer = dynamic_cast<PlanWriter*>(&io.getWriter());
   if (!writer || !writer->compactsConstantLists() || list.empty()) return false;
   auto valueOf = [](const Expression& element) -> const SqlValue* {
      return element.getKind() == ExpressionKind::Const ? &static_cast<const Const&>(element).getValue() : nullptr;
   };
   const SqlValue* first = valueOf(*list.front());
   if (!first) return false;
   // All elements are checked before the first write, since a member already begun could not be
   // taken back.
   for (const auto& element : list) {
      const SqlValue* value = valueOf(*element);
      if (!value || value->getType() != first->getType()) return false;
   }
   writer->objectEntry("constants");
   auto object = writer->beginObject(JSONWriter::Style::Compact);
   writer->objectEntry("type");
   PlanWriter::writeType(*writer, first->getType());
   writer->objectEntry("values");
   auto values = writer->beginArray(JSONWriter::Style::Compact);
   for (const auto& element : list) writeBareValue(*writer, *valueOf(*element));
   writer->endArray(values);
   writer->endObject(object);
   return true;
}

}

namespace norda::json {

using namespace norda::algebra;

void ValueIO<std::unique_ptr<Operator>>::input(IO& io, std::unique_ptr<Operator>& value) {
   if (io.current().type == JSONNode::Null) {
      value.reset();
      return;
   }
   PlanReader::of(io).readOperator(io, value);
}

void ValueIO<std::unique_ptr<Operator>>::output(IO& io, const std::unique_ptr<Operator>& value) {
   if (!value)
      io.getWriter().nullValue();
   else
      value->write(io);
}

void ValueIO<OperatorReference>::input(IO& io, OperatorReference& value) { PlanReader::of(io).readOperatorReference(value); }

void ValueIO<OperatorReference>::output(IO& io, const OperatorReference& value) { planWriter(io).writeOperatorReference(value.get()); }

void ValueIO<std::shared_ptr<SharedOperatorHolder>>::input(IO& io, std::shared_ptr<SharedOperatorHolder>& value) {
   if (io.current().type == JSONNode::Null) {
      value.reset();
      return;
   }
   value = PlanReader::of(io).readSharedOperator(io);
}

void ValueIO<std::shared_ptr<SharedOperatorHolder>>::output(IO& io, const std::shared_ptr<SharedOperatorHolder>& value) {
   // A null holder and a holder without an operator reach the writer alike, as a null pointer.
   planWriter(io).writeSharedOperator(io, value ? value->op.get() : nullptr);
}

void ValueIO<std::unique_ptr<Expression>>::input(IO& io, std::unique_ptr<Expression>& value) {
   if (io.current().type == JSONNode::Null) {
      value.reset();
      return;
   }
   value = PlanReader::of(io).readExpression(io);
}

void ValueIO<std::unique_ptr<Expression>>::output(IO& io, const std::unique_ptr<Expression>& value) {
   if (!value)
      io.getWriter().nullValue();
   else
      value->write(io);
}

void ValueIO<std::vector<std::unique_ptr<Expression>>>::input(IO& io, std::vector<std::unique_ptr<Expression>>& value) {
   // The array node is remembered because the cursor moves below, each element being read at the
   // cursor. A JSON null becomes a null entry, so the positions of the other elements are
   // preserved.
   JSONNode* array = &io.current();
   JSONArrayRange range(*array);
   for (JSONNode* element = range.begin(); element; element = element->nextSibling.get()) {
      io.cursorVariable() = element;
      std::unique_ptr<Expression> expression;
      ValueIO<std::unique_ptr<Expression>>::input(io, expression);
      value.push_back(std::move(expression));
   }
   // Without this the cursor would stay on the last element, and later reads by the caller would
   // start from there.
   io.cursorVariable() = array;
}

void ValueIO<std::vector<std::unique_ptr<Expression>>>::output(IO& io, const std::vector<std::unique_ptr<Expression>>& value) {
   auto state = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
   for (auto& expression : value) ValueIO<std::unique_ptr<Expression>>::output(io, expression);
   io.getWriter().endArray(state);
}

void ValueIO<std::unique_ptr<IU>>::input(IO& io, std::unique_ptr<IU>& value) { PlanReader::of(io).readIUDefinition(value); }

void ValueIO<std::unique_ptr<IU>>::output(IO& io, const std::unique_ptr<IU>& value) { planWriter(io).writeIUDefinition(value.get(), "v"); }

void ValueIO<std::vector<std::unique_ptr<IU>>>::input(IO& io, std::vector<std::unique_ptr<IU>>& value) {
   JSONNode* array = &io.current();
   JSONArrayRange range(*array);
   for (JSONNode* element = range.begin(); element; element = element->nextSibling.get()) {
      io.cursorVariable() = element;
      std::unique_ptr<IU> iu;
      PlanReader::of(io).readIUDefinition(iu);
      value.push_back(std::move(iu));
   }
   io.cursorVariable() = array;
}

void ValueIO<std::vector<std::unique_ptr<IU>>>::output(IO& io, const std::vector<std::unique_ptr<IU>>& value) {
   auto state = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
   for (auto& iu : value) planWriter(io).writeIUDefinition(iu.get(), "v");
   io.getWriter().endArray(state);
}

void ValueIO<const IU*>::input(IO& io, const IU*& value) { PlanReader::of(io).readIUReference(value); }

void ValueIO<const IU*>::output(IO& io, const IU* value) { planWriter(io).writeIUReference(value); }

void ValueIO<const Collator*>::input(IO& io, const Collator*& value) { value = algebra::collationOf(io.current()); }

void ValueIO<const Collator*>::output(IO& io, const Collator* value) {
   if (value)
      io.getWriter().stringValue(algebra::nameOfCollation(*value));
   else
      io.getWriter().nullValue();
}

void ValueIO<SqlValue>::input(IO& io, SqlValue& value) {
   io.expectObject();
   // The order matters: the type decides how the rest is read, and the null flag decides whether
   // "value" is looked up at all. Writing "null": false has the same effect as leaving the member
   // out.
   Type type;
   io.field("type", type, Required);
   bool null = false;
   io.field("null", null, Optional);
   if (null) {
      if (!type.isNullable()) failValue("NULL value of the non-nullable type {0}", getTypeName(type.getTagCode()));
      value = SqlValue::makeDefault(type);
      return;
   }
   BasicType basicType = type.getBasicType();
   if (basicType == BasicType::Void) {
      // For void the type alone is complete; output writes no "value" for it, so none is looked
      // up.
      value = SqlValue::makeZero(type);
      return;
   }
   JSONNode& object = io.current();
   const JSONNode& node = object.findChild("value");
   // Values from outside are checked against their type here, not when the plan runs.
   auto integerOf = [&](const JSONNode& n, int64_t low, int64_t high) {
      // Fractions and exponents are refused even when the number is whole, so 1.0 and 1e3 fail;
      // strtoll would stop at the point or the letter and silently return 1.
      if (n.type != JSONNode::Number || n.value.find_first_of(".eE") != std::string::npos) failValue("integer expected for type {0}", getTypeName(type.getTagCode()));
      errno = 0;
      long long number = std::strtoll(n.value.c_str(), nullptr, 10);
      // errno is needed besides the bounds: on overflow strtoll returns INT64_MAX or INT64_MIN,
      // which the 64-bit bounds would accept. For a 16-bit type, 40000 converts without error and
      // then fails against 32767.
      if (errno == ERANGE || number < low || number > high) failValue("value {0} out of range", n.value);
      return static_cast<int64_t>(number);
   };
   auto integer = [&](int64_t low, int64_t high) { return integerOf(node, low, high); };
   auto unsignedInteger = [&](const JSONNode& n) {
      // Only digits may appear, since strtoull accepts a minus sign and would turn -1 into
      // 18446744073709551615.
      if (n.type != JSONNode::Number || n.value.find_first_not_of("0123456789") != std::string::npos) failValue("unsigned integer expected for type {0}", getTypeName(type.getTagCode()));
      errno = 0;
      unsigned long long number = std::strtoull(n.value.c_str(), nullptr, 10);
      if (errno == ERANGE) failValue("value {0} out of range", n.value);
      return static_cast<uint64_t>(number);
   };
   switch (basicType) {
      case BasicType::Bool:
         if (node.type != JSONNode::True && node.type != JSONNode::False) failValue("boolean expected for type {0}", getTypeName(type.getTagCode()));
         value = SqlValue::fromInteger(node.type == JSONNode::True, type);
         break;
      case BasicType::Int16: value = SqlValue::fromInteger(integer(INT16_MIN, INT16_MAX), type); break;
      case BasicType::Int32: value = SqlValue::fromInteger(integer(INT32_MIN, INT32_MAX), type); break;
      case BasicType::UInt32: value = SqlValue::fromInteger(integer(0, UINT32_MAX), type); break;
      case BasicType::Int64: value = SqlValue::fromInteger(integer(INT64_MIN, INT64_MAX), type); break;
      // This cannot go through integer, whose upper limit of INT64_MAX would refuse the upper half
      // of the range.
      case BasicType::UInt64: value = SqlValue::fromData(data128_t{unsignedInteger(node), 0}, false, type); break;
      case BasicType::Double:
         // The IEEE-754 bit pattern, so that every double, non-finite ones included, reads back exactly.
         value = SqlValue::fromData(data128_t{static_cast<uint64_t>(integer(INT64_MIN, INT64_MAX)), 0}, false, type);
         break;
      case BasicType::Varlen: {
         if (node.type != JSONNode::String) failValue("string expected for type {0}", getTypeName(type.getTagCode()));
         bool bounded = type.getTag() == TypeTag::Varchar || type.getTag() == TypeTag::Char;
         // The limit counts characters, not bytes, and a modifier of 0 turns the check off. With a
         // length of 3, two ASCII letters and one two-byte character take 4 bytes and still pass.
         if (bounded && type.getFirstModifier() != 0 && characterCount(node.value) > type.getFirstModifier())
            failValue("string longer than the length of type {0}", getTypeName(type.getTagCode()));
         value = SqlValue::fromStringCopy(node.value, type);
         break;
      }
      case BasicType::Fixed128: {
         // Both halves are read as signed numbers and cast back without changing their bits, so a
         // low half of -1 becomes FFFFFFFFFFFFFFFF.
         uint64_t low = static_cast<uint64_t>(integer(INT64_MIN, INT64_MAX));
         uint64_t high = static_cast<uint64_t>(integerOf(object.findChild("value2"), INT64_MIN, INT64_MAX));
         value = SqlValue::fromData(data128_t{low, high}, false, type);
         break;
      }
      case BasicType::Void: break;
   }
}

// Mirrors input: NULL is written as the type plus "null", void as the type alone, and a 128-bit
// value as "value" for the low half and "value2" for the high half, unlike the [low, high] pair
// used in constant lists.
void ValueIO<SqlValue>::output(IO& io, const SqlValue& value) {
   JSONDocWriter& writer = io.getWriter();
   auto state = writer.beginObject(JSONWriter::Style::SingleLine);
   writer.objectEntry("type");
   PlanWriter::writeType(writer, value.getType());
   if (value.isNull()) {
      writer.objectEntry("null");
      writer.boolValue(true);
   } else if (value.getType().getBasicType() != BasicType::Void) {
      writer.objectEntry("value");
      if (value.getType().getBasicType() == BasicType::Fixed128) {
         writer.intValue(static_cast<int64_t>(value.getData().low));
         writer.objectEntry("value2");
         writer.intValue(static_cast<int64_t>(value.getData().high));
      } else {
         algebra::writeNarrowValue(writer, value);
      }
   }
   writer.endObject(state);
}

namespace {

// Reads every element of the array at the cursor into a new last element of the vector.
template <typename T>
void appendElements(IO& io, std::vector<T>& value) {
   JSONNode* array = &io.current();
   JSONArrayRange range(*array);
   for (JSONNode* element = range.begin(); element; element = element->nextSibling.get()) {
      io.cursorVariable() = element;
      // Value-initialised, so that a pointer element such as a collator starts out null.
      T item{};
      ValueIO<T>::input(io, item);
      value.push_back(std::move(item));
   }
   io.cursorVariable() = array;
}

// Each item goes through the ValueIO of its own type, so a null collator or a NULL constant still
// takes its place in the array.
template <typename T>
void writeElements(IO& io, const std::vector<T>& value) {
   auto state = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
   for (auto& item : value) ValueIO<T>::output(io, item);
   io.getWriter().endArray(state);
}

}

void ValueIO<std::vector<const Collator*>>::input(IO& io, std::vector<const Collator*>& value) { appendElements(io, value); }

void ValueIO<std::vector<const Collator*>>::output(IO& io, const std::vector<const Collator*>& value) { writeElements(io, value); }

void ValueIO<std::vector<SqlValue>>::input(IO& io, std::vector<SqlValue>& value) { appendElements(io, value); }

void ValueIO<std::vector<SqlValue>>::output(IO& io, const std::vector<SqlValue>& value) { writeElements(io, value); }

void ValueIO<std::vector<std::string>>::input(IO& io, std::vector<std::string>& value) { appendElements(io, value); }

void ValueIO<std::vector<std::string>>::output(IO& io, const std::vector<std::string>& value) { writeElements(io, value); }

}
