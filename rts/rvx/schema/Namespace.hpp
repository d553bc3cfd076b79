// The common base of the extract engine's nodes that provide named columns: tables, dataflows and
// selections over them. Nodes are always owned by shared pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace norda::rvx {

class Column;

// Column names ascending by code unit.
using ColumnNames = std::set<std::u16string>;

// The names of a map keyed by column name, in its order.
template <typename Map>
ColumnNames namesOf(const Map& columns) {
   ColumnNames names;
   for (const auto& entry : columns) names.insert(names.end(), entry.first);
   return names;
}

class Namespace : public std::enable_shared_from_this<Namespace> {
   public:
   Namespace() = default;
   Namespace(const Namespace&) = delete;
   Namespace& operator=(const Namespace&) = delete;
   virtual ~Namespace() = 0;

   // std::bad_weak_ptr for a node no shared pointer owns.
   virtual std::shared_ptr<Namespace> GetShared() { return shared_from_this(); }
   virtual ColumnNames GetColumnNames() const = 0;
   virtual bool HasColumn(const std::u16string& name) const { return GetColumnNames().count(name) != 0; }
   // The column with its data.
   virtual std::shared_ptr<Column> GetColumn(const std::u16string& name) = 0;
   virtual uint64_t GetColumnCount() const = 0;
   // The column's description; its data need not be attached.
   virtual std::shared_ptr<Column> DescribeColumn(const std::u16string& name) = 0;
   virtual void* GetUserData() const { return userData; }
   virtual void SetUserData(void* data) { userData = data; }

   private:
   void* userData = nullptr;
};

}
