// The drop statements of entries that others may depend on: views, types, sequences, functions
// and external tables. Each lists its objects, the cascade and if-exists flags, the dependants
// the compiler found and, for most kinds, the catalogs it resolved objects in.
#pragma once

#include "cts/compiler/CascadedDrops.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/DdlStatement.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <vector>

namespace norda {

// Without cascade: 2BP01 "cannot drop '{0}' because other objects depend on it" while anything
// depends on the object. With cascade: drops the recorded dependants, or when recorded is null
// those found now, each after what depends on it, and adds them to cascaded.
void dropDependants(Transaction& transaction, Schema& schema, SchemaDependency object, bool cascade,
   const std::vector<SchemaDependency>* recorded, CascadedDrops* cascaded = nullptr);

template <typename Derived, uint8_t Kind>
class DropDependentObjects : public DdlStatementOf<Derived> {
   public:
   void io(json::IO& io) override;
   // Each object in order, its dependants first. Without cascade an object that something
   // depends on is 2BP01, checked for every object before the first is dropped.
   void apply(Transaction& transaction) override;
   // Per object its recorded dependants and itself, exclusively.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;
   const Schema* getTargetCatalog() const override {
      return objects.empty() ? nullptr : schemaOf(objects.front().catalog);
   }

   std::vector<QualifiedSchemaObjectId<Kind>> objects;
   bool cascade = false;
   bool ifExists = false;
   // What the compiler found depending on each object, in drop order.
   std::vector<std::vector<SchemaDependency>> reverseDependencies;
   AccessVisibilityMap accessVisibilityMap;

   protected:
   // The record member of the object list.
   virtual const char* objectsKey() const = 0;
   virtual void dropObject(Schema& schema, Transaction& transaction, SchemaObjectId id) = 0;
   // Sequences drop exactly the recorded dependants; the other kinds look them up again.
   virtual bool dropsRecordedDependants() const { return false; }
   // Sequences record no "accessVisibilityMap".
   virtual bool recordsCatalogs() const { return true; }
};

class DropView final : public DropDependentObjects<DropView, 7> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::DropView; }
   // The views and, with CASCADE, the views that depend on them, when nothing else does: their drop waits for
   // the block's COMMIT, so a ROLLBACK finds them whole.
   std::vector<QualifiedSchemaObjectId<7>> getRevertibleViews() const override;

   protected:
   const char* objectsKey() const override { return "views"; }
   // Inside a block a committed view goes at the COMMIT.
   void dropObject(Schema& schema, Transaction& transaction, SchemaObjectId id) override;
};

class DropType final : public DropDependentObjects<DropType, 11> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::DropType; }

   protected:
   const char* objectsKey() const override { return "types"; }
   void dropObject(Schema& schema, Transaction& transaction, SchemaObjectId id) override;
};

class DropSequence final : public DropDependentObjects<DropSequence, 14> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::DropSequence; }

   protected:
   const char* objectsKey() const override { return "sequences"; }
   void dropObject(Schema& schema, Transaction& transaction, SchemaObjectId id) override;
   bool dropsRecordedDependants() const override { return true; }
   bool recordsCatalogs() const override { return false; }
};

class DropExternalTable final : public DropDependentObjects<DropExternalTable, 6> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::DropExternalTable; }

   protected:
   const char* objectsKey() const override { return "externaltables"; }
   void dropObject(Schema& schema, Transaction& transaction, SchemaObjectId id) override;
};

}
