// The JSON form of an SQL type and the names of the type tags.
#include "cts/codegen/types/TypeJSON.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/LocalizedString.hpp"

#include <cstdint>
#include <string>

namespace norda {

namespace {

// Types are read by the plan reader first; its messages name it.
constexpr const char* readerPath = "norda/cts/algebra/PlanReader";

// The position is the tag code divided by two, so the order must follow the tag codes. Moving or
// inserting a name changes what the tags are written as and read back as.
const char* const baseTypeNames[35] = {"Void", "SmallInt", "Integer", "BigInt", "Numeric", "Double", "Char", "Varchar", "Clob",
                                       "Bytea", "Date", "Time", "Timestamp", "Interval", "Bool", "JSON", "Unknown", "Oid",
                                       "RegProc", "RegProcedure", "RegOper", "RegOperator", "RegClass", "RegType", "RegConfig",
                                       "RegDictionary", "AclItem", "Enum", "Struct", "UUID", "Char1", "Int2Vector", "OidVector",
                                       "TimestampTZ", "Geography"};

// Built at the first call and never freed, so the character pointers that getTypeName hands out
// from these strings stay valid until the program ends.
const std::string* arrayTypeNames() {
   static const auto names = [] {
      auto* result = new std::string[35];
      for (unsigned i = 0; i < 35; ++i) result[i] = std::string(baseTypeNames[i]) + "-array";
      return result;
   }();
   return names;
}

[[noreturn]] void failType() { throw JSONException(LocalizedString(readerPath, "type expected")); }

}

const char* getTypeName(unsigned tag) {
   // 35 base names, each with an array form, make the codes 0 to 69.
   if (tag >= 70) return nullptr;
   // The lowest bit selects the array form: code 2 is SmallInt and code 3 is SmallInt-array.
   return tag & 1 ? arrayTypeNames()[tag / 2].c_str() : baseTypeNames[tag / 2];
}

int findTypeTag(std::string_view name) {
   for (unsigned i = 0; i < 35; ++i) {
      if (name == baseTypeNames[i]) return static_cast<int>(2 * i);
      if (name == arrayTypeNames()[i]) return static_cast<int>(2 * i + 1);
   }
   return -1;
}

void writeTypeJSON(JSONDocWriter& writer, Type type) {
   auto state = writer.beginArray(JSONWriter::Style::SingleLine);
   const char* name = getTypeName(type.getTagCode());
   writer.stringValue(name ? name : "");
   // The reader tells the modifiers apart by position alone, so the second is written only after a
   // first. A nullable numeric(10,2) becomes ["Numeric", 10, 2, "nullable"], and numeric(10,0)
   // just ["Numeric", 10].
   if (type.getFirstModifier() != 0) {
      writer.intValue(type.getFirstModifier());
      if (type.getSecondModifier() != 0) writer.intValue(type.getSecondModifier());
   }
   if (type.isNullable()) writer.stringValue("nullable");
   writer.endArray(state);
}

Type readTypeJSON(const JSONNode& node) {
   if (node.type != JSONNode::Array || !node.firstChild || node.firstChild->type != JSONNode::String) failType();
   int tag = findTypeTag(node.firstChild->value);
   if (tag < 0) throw JSONException(LocalizedString(readerPath, "unknown type {0}", node.firstChild->value));
   uint64_t modifiers[2] = {0, 0};
   unsigned count = 0;
   bool nullable = false;
   for (const JSONNode* element = node.firstChild->nextSibling.get(); element; element = element->nextSibling.get()) {
      // Numbers are accepted only before "nullable" and at most twice; a third one ends in
      // failType.
      if (element->type == JSONNode::Number && !nullable && count < 2) {
         int64_t value = element->readInt();
         uint64_t limit = count == 0 ? UINT32_MAX : UINT16_MAX;
         // The limits match the widths the modifiers are cast to below, 32 bits and then 16. The
         // check of the text admits plain digits only, so a spelling like 1e3 is refused whatever
         // readInt makes of it.
         if (value < 0 || static_cast<uint64_t>(value) > limit || element->value.find_first_not_of("0123456789") != std::string::npos) failType();
         modifiers[count++] = static_cast<uint64_t>(value);
      } else if (element->type == JSONNode::String && element->value == "nullable") {
         nullable = true;
      } else {
         failType();
      }
   }
   // Modifiers left out of the array are 0, which mirrors how writeTypeJSON omits them.
   return Type(static_cast<TypeTag>(tag), nullable, static_cast<uint32_t>(modifiers[0]), static_cast<uint16_t>(modifiers[1]));
}

}
