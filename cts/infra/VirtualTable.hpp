// One scan of a system table as generated code runs it, the compile-time questions about system tables, and the built-in type names.
#pragma once

#include "rts/types/Type.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norda {

class QueryResources;

// Generated code reserves room for it in the query state and never looks inside.
class [[gnu::visibility("default")]] VirtualTable {
   public:
   using Id = VirtualTableBase::Id;

   // Produces every row of the table of the id into buffers of the query's memory region; a
   // failed production leaves the table empty and passes the error on. An id without a table
   // is an internal error (XX000).
   VirtualTable(QueryResources& resources, Transaction& transaction, Schema& schema,
      const VirtualTableBase::Configuration& configuration, Id id);
   VirtualTable(const VirtualTable&) = delete;
   VirtualTable& operator=(const VirtualTable&) = delete;
   ~VirtualTable() { destroy(this); }

   // The constructor and destructor as generated code calls them on the room it reserved.
   static void init(VirtualTable* table, QueryResources& resources, Transaction& transaction, Schema& schema,
      const VirtualTableBase::Configuration& configuration, Id id);
   // Gives the offsets and then the rows back to the region; nothing to do when both are empty.
   static void destroy(VirtualTable* table) noexcept;

   uint64_t getSize() const noexcept { return rowOffsets.size(); }
   // No bounds check: generated code asks only for indexes below the size.
   const uint8_t* getRow(uint64_t index) const noexcept { return rowData.data() + rowOffsets[index]; }

   // Null for an id no table has.
   static const VirtualTableBase* findTable(Id id) noexcept;
   static const char* getTableName(Id id) noexcept;
   // The table of the id must exist.
   static void getTableSchema(Id id, std::vector<std::string>& names, std::vector<Type>& types,
      std::vector<bool>& hidden, bool& isView);

   private:
   VirtualTableRowData* rows = &rowData;
   VirtualTableRowOffsets* offsets = &rowOffsets;
   VirtualTableRowData rowData;
   VirtualTableRowOffsets rowOffsets;
   const VirtualTableBase::Configuration* configuration;
};

// The SQL type names that the pg_catalog namespace offers, in lower case, with their type tags.
const std::unordered_map<std::string_view, TypeTag>& getBuiltinTypeNames();

}
