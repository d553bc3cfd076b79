// The "already exists" errors of catalog names, one per entry kind.
#include "cts/infra/SchemaTypes.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>

namespace norda {

namespace {
// Turns the kind of the entry that already holds a name into an SQLSTATE and a localized message,
// and throws both as one RuntimeException.
constexpr const char* modulePath = "cts/infra/SchemaTypes";
}

// Starts from the table's state and text, and the switch replaces what differs. Streams, external
// tables, views, indexes and sequences change only the text and keep 42P07; functions, aggregates
// and types change both. A view named v gives 42P07 and "view 'v' already exists".
void throwEntryAlreadyExists(std::string_view name, SchemaEntryKind kind) {
   std::string text(name);
   Sqlstate state = makeSqlstate("42P07");
   const char* message = "table '{0}' already exists";
   switch (kind) {
      case SchemaEntryKind::ExternalStream: message = "external stream '{0}' already exists"; break;
      case SchemaEntryKind::ExternalTable: message = "external table '{0}' already exists"; break;
      case SchemaEntryKind::View: message = "view '{0}' already exists"; break;
      case SchemaEntryKind::Index: message = "index '{0}' already exists"; break;
      case SchemaEntryKind::Function:
      case SchemaEntryKind::BuiltinFunction:
         state = makeSqlstate("42723");
         message = "function '{0}' already exists";
         break;
      case SchemaEntryKind::Type:
      case SchemaEntryKind::BuiltinType:
         state = makeSqlstate("42710");
         message = "type '{0}' already exists";
         break;
      case SchemaEntryKind::Sequence: message = "sequence '{0}' already exists"; break;
      case SchemaEntryKind::UserDefinedAggregate:
         state = makeSqlstate("42723");
         message = "aggregate '{0}' already exists";
         break;
      // Table, TableData and VirtualTable also end here and keep the table message.
      default: break;
   }
   throw RuntimeException(state, LocalizedString(modulePath, message, text));
}

}
