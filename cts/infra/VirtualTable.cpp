// Scans of system tables, and the lookups of system tables and built-in type names.
#include "cts/infra/VirtualTable.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <new>

namespace norda {

namespace {

// Runs a scan of a system table by materialising its rows, and answers lookups over the registered
// tables. init constructs a VirtualTable in reserved room; the constructor finds the table by id
// and has its produce fill two buffers, row bytes and row offsets, which getRow combines into a
// pointer. destroy empties both buffers. Scans and getTableSchema raise an error for an unknown
// id, while findTable and getTableName return null.
const VirtualTableBase& tableOf(VirtualTable::Id id) {
   if (const VirtualTableBase* table = VirtualTable::findTable(id)) return *table;
   throw RuntimeException(makeSqlstate("XX000"),
      LocalizedString("norda/cts/infra/VirtualTable", "there is no system table with the id {0}", id));
}

}

// Both buffers allocate from resources.memory and the configuration is kept by address, so both
// must outlive the table.
VirtualTable::VirtualTable(QueryResources& resources, Transaction& transaction, Schema& schema,
   const VirtualTableBase::Configuration& configuration, Id id)
   : rowData(RegionAllocator<uint8_t>(&resources.memory)),
     rowOffsets(RegionAllocator<uint32_t>(&resources.memory)), configuration(&configuration) {
   try {
      tableOf(id).produce(transaction, schema, configuration, rowData, rowOffsets);
   } catch (...) {
      // The destructor does not run for an object whose constructor throws, so destroy is called
      // here before the error goes on.
      destroy(this);
      throw;
   }
}

void VirtualTable::init(VirtualTable* table, QueryResources& resources, Transaction& transaction, Schema& schema,
   const VirtualTableBase::Configuration& configuration, Id id) {
   // Placement new allocates nothing: the room must be aligned for a VirtualTable and hold no live
   // one, whose buffers would be lost.
   new (table) VirtualTable(resources, transaction, schema, configuration, id);
}

void VirtualTable::destroy(VirtualTable* table) noexcept {
   // Swapping with empty vectors hands the blocks back to the region now.
   VirtualTableRowOffsets(table->rowOffsets.get_allocator()).swap(table->rowOffsets);
   // The temporary takes the same allocator because swapping vectors with unequal, non-propagating
   // allocators is undefined. A second call finds both vectors empty.
   VirtualTableRowData(table->rowData.get_allocator()).swap(table->rowData);
}

const VirtualTableBase* VirtualTable::findTable(Id id) noexcept {
   // The newest table is at the head, so if two share an id, the one constructed last is found.
   for (const VirtualTableBase* table = VirtualTableBase::first(); table; table = table->getNext())
      if (table->getId() == id) return table;
   return nullptr;
}

const char* VirtualTable::getTableName(Id id) noexcept {
   const VirtualTableBase* table = findTable(id);
   return table ? table->getName().c_str() : nullptr;
}

void VirtualTable::getTableSchema(Id id, std::vector<std::string>& names, std::vector<Type>& types,
   std::vector<bool>& hidden, bool& isView) {
   tableOf(id).describeColumns(names, types, hidden, isView);
}

const std::unordered_map<std::string_view, TypeTag>& getBuiltinTypeNames() {
   // Built on the first call and then shared; the keys view string literals, so they stay valid.
   // Matching is exact: "INT" finds nothing, while "int" and "int4" both give Integer.
   static const std::unordered_map<std::string_view, TypeTag> names = {
      {"smallint", TypeTag::SmallInt}, {"int2", TypeTag::SmallInt}, {"integer", TypeTag::Integer},
      {"int", TypeTag::Integer}, {"int4", TypeTag::Integer}, {"bigint", TypeTag::BigInt}, {"int8", TypeTag::BigInt},
      {"numeric", TypeTag::Numeric}, {"decimal", TypeTag::Numeric}, {"double precision", TypeTag::Double},
      {"float8", TypeTag::Double},
      {"float4", TypeTag::Double}, {"character", TypeTag::Char}, {"char", TypeTag::Char}, {"bpchar", TypeTag::Char},
      {"varchar", TypeTag::Varchar}, {"text", TypeTag::Varchar}, {"name", TypeTag::Varchar}, {"clob", TypeTag::Clob},
      {"bytea", TypeTag::Bytea}, {"blob", TypeTag::Bytea}, {"varbinary", TypeTag::Bytea}, {"bytes", TypeTag::Bytea},
      {"date", TypeTag::Date}, {"time", TypeTag::Time}, {"timestamp", TypeTag::Timestamp},
      {"interval", TypeTag::Interval}, {"bool", TypeTag::Bool}, {"json", TypeTag::JSON}, {"oid", TypeTag::Oid},
      {"regproc", TypeTag::RegProc}, {"regprocedure", TypeTag::RegProcedure}, {"regoper", TypeTag::RegOper},
      {"regoperator", TypeTag::RegOperator}, {"regclass", TypeTag::RegClass}, {"regtype", TypeTag::RegType},
      {"regconfig", TypeTag::RegConfig}, {"regdictionary", TypeTag::RegDictionary}, {"aclitem", TypeTag::AclItem},
      {"uuid", TypeTag::UUID}, {"int2vector", TypeTag::Int2Vector}, {"oidvector", TypeTag::OidVector},
      {"timestamptz", TypeTag::TimestampTZ}, {"geography", TypeTag::Geography}};
   return names;
}

}
