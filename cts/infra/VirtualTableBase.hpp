// The base of the system tables that are computed rather than stored, their process-wide list and the row layout of one scan.
#pragma once

#include "infra/util/RegionAllocator.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class Schema;
class SchemaEntry;
class Transaction;
class Type;

// The rows of one scan, back to back, and the start offset of each.
using VirtualTableRowData = std::vector<uint8_t, RegionAllocator<uint8_t>>;
using VirtualTableRowOffsets = std::vector<uint32_t, RegionAllocator<uint32_t>>;

// Every system table is one static object of a derived class, alive for the whole process.
class VirtualTableBase {
   public:
   using Id = uint32_t;

   // Which catalog entries a statement reading the table latches shared before it runs.
   enum class AccessScope : uint32_t {
      None = 0,
      // Every namespace of the database and of the session's temporary catalog, and what their
      // relation indexes name (system tables excepted).
      NamespacesAndRelations = 1,
      Roles = 2,
      Namespaces = 3
   };

   // The columns one compiled scan needs: ascending positions into describeColumns's list.
   class Configuration {
      public:
      explicit Configuration(std::vector<uint32_t> columns) : columns(std::move(columns)) {}
      virtual ~Configuration() = default;

      std::vector<uint32_t> columns;
   };

   // Ids of tables without a fixed one count from here; every construction advances the count, also
   // one that passes a fixed id. The catalog's own tables have fixed ids up to 8099 (their order of
   // initialisation is not fixed across units), so counted ones start above them.
   static constexpr Id firstCountedId = 8099;

   // The system namespace whose name map holds the table.
   enum class Home : uint8_t { PgCatalog = 0, InformationSchema = 1 };

   // Takes firstCountedId plus the number of tables constructed before it plus one as its id.
   VirtualTableBase(std::string name, AccessScope scope);
   // Tables that mirror a PostgreSQL relation pass its OID; 0 takes a counter id.
   VirtualTableBase(std::string name, Id explicitId, AccessScope scope, Home home = Home::PgCatalog);
   VirtualTableBase(const VirtualTableBase&) = delete;
   VirtualTableBase& operator=(const VirtualTableBase&) = delete;
   virtual ~VirtualTableBase();

   // The columns in order: names, types with their nullability, hidden flags (selectable but
   // left out of attribute listings), and whether the table presents itself as a view.
   virtual void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const = 0;
   // Appends the rows of one scan: per row its offset, then the configured columns in
   // configuration order through the row writers. Keeps no state: several queries may produce
   // at once.
   virtual void produce(Transaction& transaction, Schema& schema, const Configuration& configuration,
      VirtualTableRowData& rows, VirtualTableRowOffsets& offsets) const = 0;

   const std::string& getName() const noexcept { return name; }
   Id getId() const noexcept { return id; }
   AccessScope getAccessScope() const noexcept { return scope; }
   Home getHome() const noexcept { return home; }

   // The newest table first; null after the oldest.
   static const VirtualTableBase* first() noexcept { return head; }
   const VirtualTableBase* getNext() const noexcept { return next; }

   // Starts a row: its offset is the current size of the row data. A scan whose rows pass
   // 4 GiB fails (54000), since offsets have 32 bits.
   static void beginRow(const VirtualTableRowData& rows, VirtualTableRowOffsets& offsets);

   private:
   static VirtualTableBase* head;
   static uint32_t constructed;

   VirtualTableBase* previous = nullptr;
   VirtualTableBase* next = nullptr;
   std::string name;
   Id id;
   AccessScope scope;
   Home home;
};

// The row writers: each appends one column value. Nullable columns start with an indicator byte
// (0 value follows, 1 NULL); numbers are little-endian, texts a 32-bit length and their bytes.
namespace virtualtable {

void writeNull(VirtualTableRowData& rows);
void writeBoolean(VirtualTableRowData& rows, bool value);
void writeNullableBoolean(VirtualTableRowData& rows, bool value);
void writeSmallInt(VirtualTableRowData& rows, int16_t value);
void writeInteger(VirtualTableRowData& rows, int32_t value);
void writeNullableInteger(VirtualTableRowData& rows, int32_t value);
void writeBigInt(VirtualTableRowData& rows, int64_t value);
void writeNullableBigInt(VirtualTableRowData& rows, int64_t value);
void writeDouble(VirtualTableRowData& rows, double value);
void writeNullableDouble(VirtualTableRowData& rows, double value);
// The object id as the SQL surface shows it for objects of the schema.
void writeOid(VirtualTableRowData& rows, const Schema& schema, uint32_t objectId);
void writeNullableOid(VirtualTableRowData& rows, const Schema& schema, uint32_t objectId);
// Length 4n, then the qualified ids (the vector form of the run time); the list is consumed.
void writeOidVector(VirtualTableRowData& rows, const Schema& schema, std::vector<uint32_t>&& objectIds);
// Length 2n, then the values.
void writeInt2Vector(VirtualTableRowData& rows, const std::vector<int16_t>& values);
// NULL for an empty list; otherwise the one-dimensional array value with lower bound 1.
void writeNullableSmallIntArray(VirtualTableRowData& rows, const std::vector<int16_t>& values);
// Never NULL: the text array of the strings, empty for none.
void writeNullableTextArray(VirtualTableRowData& rows, const std::vector<std::string>& values);
// NULL while the entry has no permission list of its own; otherwise one item per grant of the
// list: grantor (the owner's role id) and grantee in 8 bytes, then the privilege bits in 8.
void writeNullableAclArray(VirtualTableRowData& rows, const Schema& schema, const SchemaEntry& entry);
void writeText(VirtualTableRowData& rows, std::string_view text);
void writeNullableText(VirtualTableRowData& rows, std::string_view text);

}

}
