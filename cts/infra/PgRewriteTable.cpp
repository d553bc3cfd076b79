// The pg_rewrite system table: the one rewrite rule, "_RETURN", that stands behind each view the
// statement latched, in the queried catalog and then in the session's temporary catalog.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/VirtualTableBase.hpp"

namespace norda {

namespace {

using namespace virtualtable;

// One number per column, used to index names and types and to pick the case in produce; keep the
// three in step.
enum Column : uint32_t { Oid, Rulename, EvClass, EvAttr, EvType, EvEnabled, IsInstead, EvQual, EvAction };

class PgRewrite final : public VirtualTableBase {
   public:
   PgRewrite() : VirtualTableBase("pg_rewrite", 2618, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "rulename", "ev_class", "ev_attr", "ev_type", "ev_enabled", "is_instead", "ev_qual", "ev_action"};
      // ev_qual and ev_action use the nullable text type because they are written as null. The
      // rule name gets its own non-nullable Varchar, as it has a value in each row.
      const Type oid(TypeTag::Oid, false), character(TypeTag::Char1, false), text(TypeTag::Varchar, true);
      types = {oid, Type(TypeTag::Varchar, false), oid, Type(TypeTag::SmallInt, false), character, character,
         Type(TypeTag::Bool, false), text, text};
      hidden.assign(names.size(), false);
      hidden[Oid] = true;
      isView = false;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            // Only views have a rule, so tables and other members are dropped here, before the
            // typed lookup below, which is valid for views alone.
            if (member.entry.kind != SchemaEntryKind::View) continue;
            // Held for the rest of the iteration, while the row is written from it.
            auto view = catalog.getLocked<LogicalView>(transaction, static_cast<SchemaObjectId>(member.entry.id));
            beginRow(rows, offsets);
            for (uint32_t column : configuration.columns) {
               switch (column) {
                  // The rule has no identifier of its own and borrows the view's, so oid is unique
                  // per row as long as view OIDs are. It is written with the catalog that holds
                  // the view.
                  case Oid: writeOid(rows, catalog, view->oid); break;
                  case Rulename: writeText(rows, "_RETURN"); break;
                  // The view's own identifier is in oid; ev_class stays 0 as clients of this table expect.
                  case EvClass: writeOid(rows, schema, 0); break;
                  case EvAttr: writeSmallInt(rows, -1); break;
                  // The character, not the number: '1' goes through the integer writer as code 49,
                  // and 'O' below as 79. Writing a plain 1 would produce a different Char1 value.
                  case EvType: writeInteger(rows, '1'); break;
                  case EvEnabled: writeInteger(rows, 'O'); break;
                  case IsInstead: writeBoolean(rows, true); break;
                  case EvQual:
                  case EvAction: writeNull(rows); break;
                  default: break;
               }
            }
         }
      });
   }
};

// Its constructor passes the table's name, number and access scope to the base class at startup,
// which is why an object that no code here mentions has to exist.
const PgRewrite instance;

}

}
