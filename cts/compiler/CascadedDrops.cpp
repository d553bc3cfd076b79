// The notice of what a DROP ... CASCADE took with it, and the refusal of a DROP that would take others without
// CASCADE. An object comes after everything that depends on it in the drop order; the notice names them the
// other way round, each after what it depends on.
#include "cts/compiler/CascadedDrops.hpp"

#include "cts/compiler/CalledDefaults.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/UserTypeDirectory.hpp"

#include "rts/types/Type.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaEntry.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <sstream>
#include <utility>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/compiler/DropStatement";

const char* kindWord(SchemaEntryKind kind) {
   switch (kind) {
      case SchemaEntryKind::Table: return "table";
      case SchemaEntryKind::ExternalStream: return "external stream";
      case SchemaEntryKind::ExternalTable: return "external table";
      case SchemaEntryKind::View: return "view";
      case SchemaEntryKind::Function:
      case SchemaEntryKind::UserDefinedAggregate: return "function";
      case SchemaEntryKind::Type: return "type";
      case SchemaEntryKind::Sequence: return "sequence";
      default: return "object";
   }
}

// A function is told with the types of its arguments, as "f(integer,text)".
std::string argumentsOf(const ScopedLatchableDroppableSchemaEntry& entry) {
   std::vector<Type> types;
   if (const auto* function = dynamic_cast<const Function*>(&entry))
      for (const UDFParameter& argument : function->interface.arguments) types.push_back(argument.type);
   else if (const auto* aggregate = dynamic_cast<const UserDefinedAggregate*>(&entry))
      types = aggregate->argumentTypes;
   else
      return {};
   std::ostringstream out;
   out << '(';
   for (size_t i = 0; i < types.size(); ++i) {
      if (i) out << ',';
      types[i].format(out, false, false);
   }
   out << ')';
   return out.str();
}

// The detail lines of what of the table uses the object `on` describes: each column of the type, as "column c of
// table t depends on type y" (those of its array first, on "type y[]"), or each column default that calls the
// function; none for other objects.
std::vector<std::string> tableLinesUsing(Transaction& transaction, const Schema& schema, SchemaObjectId table, SchemaDependency used,
   const std::string& on) {
   std::vector<std::string> lines;
   if (used.kind == SchemaEntryKind::Function) {
      for (const std::string& column : columnNamesOf(transaction, schema, {used.id, table, columnsCalling(transaction, schema, table, schema, used.id)}))
         lines.push_back(describeDefault(schema, table, column) + " depends on " + on);
   } else if (used.kind == SchemaEntryKind::Type) {
      const Type scalar = UserTypeDirectory::typeOf(schema, used.id, UDTType::Enum);
      const std::string described = describeSchemaObject(schema, {SchemaEntryKind::Table, table});
      std::vector<Column> columns = schema.getLocked<Relation>(transaction, table)->attributes;
      std::vector<std::string> arrays;
      for (const Column& column : columns) {
         // The tag of an array is the odd one after its element's.
         const auto tag = static_cast<uint8_t>(column.type.getTag());
         const auto element = static_cast<uint8_t>(tag & ~uint8_t{1});
         if ((element != static_cast<uint8_t>(TypeTag::Enum) && element != static_cast<uint8_t>(TypeTag::Struct)) ||
            column.type.getFirstModifier() != scalar.getFirstModifier())
            continue;
         const std::string line = "column " + column.name + " of " + described + " depends on " + on;
         if (tag & 1)
            arrays.push_back(line + "[]");
         else
            lines.push_back(line);
      }
      lines.insert(lines.begin(), arrays.begin(), arrays.end());
   }
   return lines;
}

}

std::string describeSchemaObject(const Schema& schema, const SchemaDependency& object) {
   const auto* entry = dynamic_cast<const ScopedLatchableDroppableSchemaEntry*>(schema.findLatchableEntry(object.kind, object.id));
   if (!entry) return {};
   std::string name = SQLLexer::quoteIdentifier(entry->name);
   // Objects of the public namespace and temporary ones are found by their names alone.
   if (!schema.isTransient() && entry->parent != Schema::userNamespaceId && entry->parent < schema.getNamespaces().size())
      name = SQLLexer::quoteIdentifier(schema.getNamespaces()[entry->parent].name) + "." + name;
   return std::string(kindWord(object.kind)) + " " + name + argumentsOf(*entry);
}

std::string describeDefault(const Schema& schema, SchemaObjectId table, const std::string& column) {
   // The column as named, the table as described.
   return "default value for column " + column + " of " + describeSchemaObject(schema, {SchemaEntryKind::Table, table});
}

RuntimeException dependantsRefusal(LocalizedString&& message, const std::string& detail) {
   RuntimeException refusal(makeSqlstate("2BP01"), std::move(message));
   if (!detail.empty()) refusal.detail = LocalizedString(modulePath, "{0}", detail);
   refusal.hint = LocalizedString(modulePath, "Use DROP ... CASCADE to drop the dependent objects too.");
   return refusal;
}

std::string describeDependants(Transaction& transaction, const Schema& schema, SchemaDependency dropped, const std::string& object,
   const std::vector<SchemaDependency>& dependants) {
   // Nearest first: each dependant after what it depends on, the way round of the drop order.
   std::string detail;
   for (auto dependant = dependants.rbegin(); dependant != dependants.rend(); ++dependant) {
      const auto* entry = dynamic_cast<const ScopedLatchableDroppableSchemaEntry*>(schema.findLatchableEntry(dependant->kind, dependant->id));
      if (!entry) continue;
      // An object of the namespace depends on it; any other on the listed object it names, else on the object. A
      // table that a dependant names is passed over when the dependant names the object too: what it reads of the
      // table (its rows) does not use the defaults or types the table depends through.
      std::string on = object;
      SchemaDependency onObject = dropped;
      const bool namesObject = entry->dependencies.contains(dropped);
      if (dropped.kind != SchemaEntryKind::Namespace || entry->parent != dropped.id)
         for (const SchemaDependency& dependency : entry->dependencies)
            if (std::find(dependants.begin(), dependants.end(), dependency) != dependants.end() &&
               !(namesObject && dependency.kind == SchemaEntryKind::Table)) {
               on = describeSchemaObject(schema, dependency);
               onObject = dependency;
               break;
            }
      std::vector<std::string> lines;
      if (dependant->kind == SchemaEntryKind::Table) lines = tableLinesUsing(transaction, schema, dependant->id, onObject, on);
      if (lines.empty()) lines.push_back(describeSchemaObject(schema, *dependant) + " depends on " + on);
      for (const std::string& line : lines) detail += (detail.empty() ? "" : "\n") + line;
   }
   return detail;
}

RuntimeException dependantsRefusal(Transaction& transaction, const Schema& schema, LocalizedString&& message,
   SchemaDependency dropped, const std::string& object, const std::vector<SchemaDependency>& dependants) {
   return dependantsRefusal(std::move(message), describeDependants(transaction, schema, dropped, object, dependants));
}

void CascadedDrops::add(const Schema& schema, const std::vector<SchemaDependency>& dropped) {
   for (const SchemaDependency& object : dropped) {
      std::string described = describeSchemaObject(schema, object);
      if (!described.empty()) objects.push_back(std::move(described));
   }
}

void CascadedDrops::addForeignKeys(const Schema& schema, SchemaObjectId table, const std::vector<std::string>& keys) {
   const std::string on = describeSchemaObject(schema, {SchemaEntryKind::Table, table});
   // Backwards, so that the notice, which tells the drops the other way round, names them in the table's order.
   for (auto key = keys.rbegin(); key != keys.rend(); ++key) objects.push_back("constraint " + SQLLexer::quoteIdentifier(*key) + " on " + on);
}

void CascadedDrops::addDefaults(const Schema& schema, SchemaObjectId table, const std::vector<std::string>& columns) {
   for (auto column = columns.rbegin(); column != columns.rend(); ++column) objects.push_back(describeDefault(schema, table, *column));
}

void CascadedDrops::tell(Transaction& transaction) const {
   if (objects.empty()) return;
   if (objects.size() == 1) {
      transaction.addNoteRecord(Transaction::NoteRecord::Severity::Notice, makeSqlstate("00000"),
         LocalizedString(modulePath, "drop cascades to {0}", objects.front()));
      return;
   }
   std::string detail;
   for (auto object = objects.rbegin(); object != objects.rend(); ++object)
      detail += (detail.empty() ? "drop cascades to " : "\ndrop cascades to ") + *object;
   transaction.addNoteRecord(Transaction::NoteRecord::Severity::Notice, makeSqlstate("00000"),
      LocalizedString(modulePath, "drop cascades to {0} other objects", std::to_string(objects.size())),
      LocalizedString(modulePath, "{0}", detail));
}

}
