// The pg_description system table: the comments of the columns of tables, external streams and tables, and
// views, each under the OID pg_class shows for its relation.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"

namespace norda {

namespace {

using namespace virtualtable;

// Doubles as the index into names and types below and as the case labels in produce, so all of
// them share one order.
enum DescriptionColumn : uint32_t { Objoid, Classoid, Objsubid, Description };

// pg_class's own identifier: the class the described objects belong to.
constexpr uint32_t relationClassOid = 1259;

class PgDescription final : public VirtualTableBase {
   public:
   PgDescription() : VirtualTableBase("pg_description", 8011, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"objoid", "classoid", "objsubid", "description"};
      types = {Type(TypeTag::Oid, false), Type(TypeTag::Oid, false), Type(TypeTag::Integer, false), Type(TypeTag::Varchar, false)};
      hidden.assign(names.size(), false);
      isView = false;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      // The callback may see a catalog other than the queried schema, namely the session's
      // temporary one. Relation OIDs are therefore written with catalog, while the fixed class OID
      // is written with schema.
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         // Shared by the four relation kinds, which differ only in where they keep their OID and
         // column list. It takes the columns by reference, so the caller must hold the object
         // until it returns.
         auto list = [&](uint32_t relation, const std::vector<norda::Column>& columns) {
            for (size_t i = 0; i < columns.size(); ++i) {
               // The test comes before beginRow, so a column without a comment gives no row, and
               // the dereference of the description further down relies on it.
               if (!columns[i].description) continue;
               beginRow(rows, offsets);
               for (uint32_t column : configuration.columns) {
                  switch (column) {
                     case Objoid: writeOid(rows, catalog, relation); break;
                     case Classoid: writeOid(rows, schema, relationClassOid); break;
                     // Column numbers start at 1, and skipped columns still count: if only the
                     // second of three columns has a comment, i is 1 and the single row shows 2.
                     case Objsubid: writeInteger(rows, static_cast<int32_t>(i + 1)); break;
                     case Description: writeText(rows, *columns[i].description); break;
                     default: break;
                  }
               }
            }
         };
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            // This id only looks the object up in the catalog; the OID shown to clients comes from
            // the object itself.
            const auto id = static_cast<SchemaObjectId>(member.entry.id);
            switch (member.entry.kind) {
               case SchemaEntryKind::Table: {
                  // The handle lives until the end of the case block, which covers the whole list
                  // call and ends before the next member is looked up.
                  auto table = catalog.getLocked<Relation>(transaction, id);
                  list(table->oid, table->attributes);
                  break;
               }
               case SchemaEntryKind::ExternalStream: {
                  auto stream = catalog.getLocked<ExternalStream>(transaction, id);
                  list(stream->oid, stream->columns);
                  break;
               }
               case SchemaEntryKind::ExternalTable: {
                  auto external = catalog.getLocked<ExternalTable>(transaction, id);
                  list(external->oid, external->attributes);
                  break;
               }
               case SchemaEntryKind::View: {
                  auto view = catalog.getLocked<LogicalView>(transaction, id);
                  list(view->oid, view->attributes);
                  break;
               }
               // Other kinds that share the relation name class contribute no rows.
               default: break;
            }
         }
      });
   }
};

// Kept for its construction at program start, which hands the table's name and number to
// VirtualTableBase; no code here refers to it.
const PgDescription instance;

}

}
