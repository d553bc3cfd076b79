// The broken constraint's object names and key detail.
#include "rts/index/ConstraintViolation.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/datetime/ValueText.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstring>
#include <optional>

namespace norda {

namespace {

// Raises unique, foreign key and not-null violations that carry the names of the objects involved.
// The names travel as one block of NUL-ended strings, which describe packs and read unpacks, so
// both must keep the same order. Each raise function lets RuntimeException throw the error,
// catches it by reference, fills in the names and, for keys, the optional detail, and rethrows it.
constexpr const char* modulePath = "rts/index/ConstraintViolation";

// The value's text as its output gives it; false for a type without one.
bool appendValueText(std::string& out, Type type, const uint8_t* slot) {
   TypeTag tag = type.getTag();
   if (tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob || tag == TypeTag::JSON) {
      RuntimeString text;
      // The slot is raw bytes, so the string object is copied out instead of being read through a
      // cast pointer, which would need suitable alignment.
      std::memcpy(static_cast<void*>(&text), slot, sizeof(text));
      out.append(text.data(), text.length());
      return true;
   }
   if (!ValueText::hasText(type)) return false;
   out += ValueText::format(slot, type);
   return true;
}

// The description's parts, in its order.
struct Described {
   std::string table, constraint, referenced;
   std::vector<std::string> columns;
};

Described read(const char* names) {
   // Takes the text up to the next NUL and steps over that NUL: for "id" the pointer moves by 3.
   auto next = [&names] {
      std::string text(names);
      names += text.size() + 1;
      return text;
   };
   Described described;
   described.table = next();
   described.constraint = next();
   described.referenced = next();
   // The list ends at the first empty name, so no column name may be empty. The bytes "t", NUL,
   // "pk", NUL, NUL, "id", NUL, NUL give table t, constraint pk, no referenced table and the
   // single column id.
   for (std::string column = next(); !column.empty(); column = next()) described.columns.push_back(std::move(column));
   return described;
}

// Gives the error the description's names and the detail.
void name(RuntimeException& error, const Described& described, const LocalizedString* detail) {
   error.object.table = described.table;
   error.object.constraint = described.constraint;
   if (detail) error.detail = *detail;
}

}

std::string ConstraintViolation::describe(const std::string& table, const std::string& constraint, const std::string& referenced,
                                   const std::vector<std::string>& columns) {
   // The NULs are appended as characters; a string literal holding one would count as empty and
   // add nothing.
   std::string text = table + '\0' + constraint + '\0' + referenced + '\0';
   for (const std::string& column : columns) text += column + '\0';
   return text + '\0';
}

bool ConstraintViolation::keyTexts(const std::vector<std::string>& columns, const Type* types, const uint8_t* keys, std::string& names,
                            std::string& values) {
   for (size_t i = 0; i < columns.size(); ++i) {
      if (i) {
         names += ", ";
         values += ", ";
      }
      names += columns[i];
      // Column i has its value at byte 16 * i, so the third starts at 32. On false, names and
      // values already hold the columns so far, and the caller must discard them.
      if (!appendValueText(values, types[i], keys + i * slotSize)) return false;
   }
   return true;
}

void ConstraintViolation::raiseRepeatedKey(uint64_t a, uint64_t b, const char* names, const Type* types, const uint8_t* keys, bool showKey) {
   Described described = read(names);
   std::string keyNames, keyValues;
   std::optional<LocalizedString> detail;
   // With showKey off, keyTexts is not called and the slots are not read; the error then carries
   // just the names.
   if (showKey && keyTexts(described.columns, types, keys, keyNames, keyValues))
      detail.emplace(modulePath, "Key ({0})=({1}) already exists.", keyNames, keyValues);
   try {
      RuntimeException::throwUniqueConstraintViolation(a, b);
   } catch (RuntimeException& error) {
      name(error, described, detail ? &*detail : nullptr);
      // Rethrows the caught object itself, with the fields set above; throwing error by name would
      // make a copy of the static type.
      throw;
   }
}

void ConstraintViolation::raiseMissingReference(const char* names, const Type* types, const uint8_t* keys, bool showKey) {
   Described described = read(names);
   std::string keyNames, keyValues;
   std::optional<LocalizedString> detail;
   // The referenced table appears in the detail text only; the error's table field gets the table
   // that read found first.
   if (showKey && keyTexts(described.columns, types, keys, keyNames, keyValues))
      detail.emplace(modulePath, "Key ({0})=({1}) is not present in table \"{2}\".", keyNames, keyValues, described.referenced);
   try {
      RuntimeException::throwForeignKeyConstraintViolation();
   } catch (RuntimeException& error) {
      name(error, described, detail ? &*detail : nullptr);
      throw;
   }
}

void ConstraintViolation::raiseNullInColumn(const char* names) {
   try {
      RuntimeException::throwNullException();
   } catch (RuntimeException& error) {
      error.object.table = names;
      // The column starts behind the table's NUL: for table "t" at offset 2. The table must be
      // assigned first because its size is used here.
      error.object.column = names + error.object.table.size() + 1;
      throw;
   }
}

}
