// The entries of a namespace besides tables and external streams: user-defined functions,
// aggregates, sequences, user-defined types, views and external tables.
#pragma once

#include "rts/types/Type.hpp"
#include "cts/infra/Column.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaEntry.hpp"
#include "cts/infra/UDFFunctionCode.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/value/StructLayout.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {

class Function : public ScopedLatchableDroppableSchemaEntry {
   public:
   Function() noexcept;
   Function(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent,
      UDFFunctionInterface interface, std::string language, std::vector<std::string> body);
   Function& operator=(Function&& other) noexcept;
   ~Function() override;

   UDFFunctionInterface interface;
   // The name of the language the body is written in.
   std::string language;
   std::vector<std::string> body;
   // Made from the body by the language; it exists only in memory and is replaced as a whole, through
   // setCode.
   std::unique_ptr<UDFFunctionCode> code;
   // Why a stored body no longer compiles (code is then null): the database still opens, and each
   // call of the function raises this error.
   std::unique_ptr<RuntimeException> codeError;

   // The entry compiled callers call. It lives as long as the function and always runs its current
   // code, so that functions calling each other in a circle need not be compiled in any order; without
   // code it raises codeError (XX000 while the function is not compiled yet).
   LambdaHolder* getCallEntry() const noexcept { return callEntry.get(); }
   // Replaces the code, or with null the code and the error, and points the call entry at the new code.
   void setCode(std::unique_ptr<UDFFunctionCode> newCode, std::unique_ptr<RuntimeException> error = nullptr);

   private:
   void refreshCallEntry();

   std::unique_ptr<LambdaHolder> callEntry;
};

class UserDefinedAggregate : public ScopedLatchableDroppableSchemaEntry {
   public:
   UserDefinedAggregate() noexcept = default;
   UserDefinedAggregate(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent);
   UserDefinedAggregate& operator=(UserDefinedAggregate&& other) noexcept;
   ~UserDefinedAggregate() override;

   std::vector<Type> argumentTypes;
   Type stateType;
   Type resultType;
   // The text of the initial state.
   std::string initialValue;
   bool initialValueNull = false;
   // Ids of functions of the same catalog; all ones for none.
   SchemaObjectId stepFunction = noSchemaObjectId;
   SchemaObjectId finalFunction = noSchemaObjectId;
   SchemaObjectId combineFunction = noSchemaObjectId;
};

class Sequence : public ScopedLatchableDroppableSchemaEntry {
   public:
   using ScopedLatchableDroppableSchemaEntry::ScopedLatchableDroppableSchemaEntry;
   Sequence() noexcept = default;
   Sequence& operator=(Sequence&& other) noexcept = default;
   ~Sequence() override;
};

enum class UDTType : uint8_t { Enum = 0, Struct = 1 };

// A user-defined enum or struct type.
class UDT : public ScopedLatchableDroppableSchemaEntry {
   public:
   UDT() noexcept = default;
   UDT(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent, UDTType kind);
   UDT& operator=(UDT&& other) noexcept;
   ~UDT() override;

   // Replaces the labels or fields and rebuilds the position of each name.
   void setEntries(std::vector<Column> newEntries);
   const std::vector<Column>& getEntries() const noexcept { return entries; }
   // The position of the entry of that name, or -1.
   int64_t findEntry(const std::string& entryName) const;

   UDTType kind = UDTType::Enum;
   // The layout of a composite type's values, made by the run time on first use (cts/infra/UserTypeDirectory)
   // and dropped with the fields it follows.
   mutable std::shared_ptr<const StructLayout> structLayout;

   private:
   std::vector<Column> entries;
   std::unordered_map<std::string, uint32_t> entryPositions;
};

class LogicalView : public ScopedLatchableDroppableSchemaEntry {
   public:
   LogicalView() noexcept = default;
   LogicalView(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent, std::string query);
   LogicalView& operator=(LogicalView&& other) noexcept;
   ~LogicalView() override;

   // The output columns.
   std::vector<Column> attributes;
   // The defining query text.
   std::string query;
};

// A table whose rows live in an external file.
class ExternalTable : public ScopedLatchableDroppableSchemaEntry {
   public:
   ExternalTable() noexcept = default;
   ExternalTable(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent, std::string fileName,
      ExternalFormatOptions options);
   ExternalTable& operator=(ExternalTable&& other) noexcept;
   ~ExternalTable() override;

   std::string fileName;
   ExternalFormatOptions options;
   std::vector<Column> attributes;
   // Empty (oid 0, no columns) when there is none.
   Relation::Constraint primaryKeyConstraint;
   std::vector<Relation::Constraint> uniqueConstraints;
};

}
