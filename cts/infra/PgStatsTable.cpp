// The pg_stats system table: per column of the tables with a usable sample, the one column statistic
// the engine keeps, its number of distinct values; every other statistic is NULL.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

using namespace virtualtable;

// Gives one row per table column for which the table reports a distinct count, with the names of
// schema, table and column beside it. produce checks the requested column numbers first, then
// walks the namespaces and their tables and asks each table for its counts. The count needs the
// session's database for the catalog, so namespaces without one are passed over. The enum numbers
// are positions in the lists of describeColumns and must change together with them.
enum Column : uint32_t {
   Schemaname,
   Tablename,
   Attname,
   Inherited,
   NullFrac,
   AvgWidth,
   NDistinct,
   MostCommonVals,
   MostCommonFreqs,
   HistogramBounds,
   Correlation,
   ColumnCount
};

// An array's tag is the element's tag plus one. The result is always nullable, which suits the
// array statistics, as they are never filled.
Type arrayOf(TypeTag element) { return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true); }

class PgStats final : public VirtualTableBase {
   public:
   PgStats() : VirtualTableBase("pg_stats", 8098, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"schemaname", "tablename", "attname", "inherited", "null_frac", "avg_width", "n_distinct", "most_common_vals",
         "most_common_freqs", "histogram_bounds", "correlation"};
      // The three names are declared not nullable, and produce accordingly writes them with
      // writeText and not with the nullable writer. The two choices must change together.
      const Type text(TypeTag::Varchar, false), real(TypeTag::Double, true);
      types = {text, text, text, Type(TypeTag::Bool, true), real, Type(TypeTag::Integer, true), real, arrayOf(TypeTag::Unknown),
         arrayOf(TypeTag::Double), arrayOf(TypeTag::Unknown), arrayOf(TypeTag::Double)};
      hidden.assign(names.size(), false);
      isView = false;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      // Refused before any table's sample is read.
      for (uint32_t column : configuration.columns)
         if (column >= ColumnCount)
            throw RuntimeException(makeSqlstate("XX000"), LocalizedString("cts/infra/PgStatsTable", "pg_stats has no column {0}", static_cast<int64_t>(column)));
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         Database* database = transaction.getSession().findDatabase(catalog);
         // Leaves only the callback for this namespace; the walk goes on with the next.
         if (!database) return;
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            if (member.entry.kind != SchemaEntryKind::Table) continue;
            auto table = catalog.getLocked<Relation>(transaction, static_cast<SchemaObjectId>(member.entry.id));
            const std::vector<uint64_t> distinct = table->getUsableDistinctValues(*database);
            // Position i of the counts belongs to attribute i of the table. An empty result gives
            // no rows, so a table without a usable sample does not appear.
            for (uint32_t attribute = 0; attribute < distinct.size(); ++attribute) {
               beginRow(rows, offsets);
               for (uint32_t column : configuration.columns) {
                  switch (column) {
                     case Schemaname: writeText(rows, ns.name); break;
                     case Tablename: writeText(rows, member.name); break;
                     case Attname: writeText(rows, table->attributes[attribute].name); break;
                     // An absolute count, so it is never negative, whereas PostgreSQL also uses
                     // negative values here for a fraction of the rows. Counts above 2^53 may be
                     // rounded by the conversion.
                     case NDistinct: writeNullableDouble(rows, static_cast<double>(distinct[attribute])); break;
                     default:
                        if (column < ColumnCount) writeNull(rows);
                        break;
                  }
               }
            }
         }
      });
   }
};

const PgStats instance;

}

}
