// The create statements of sequences, views, types, aggregates and functions, ALTER SEQUENCE and
// DROP FUNCTION as DDL records.
#pragma once

#include "rts/types/Type.hpp"
#include "cts/infra/Column.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "cts/compiler/CalledDefaults.hpp"
#include "cts/compiler/DdlStatement.hpp"
#include "infra/util/SmallSet.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class CreateSequence final : public DdlStatementOf<CreateSequence> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateSequence; }
   void io(json::IO& io) override;
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;

   uint32_t currentUser = 0;
   QualifiedSchemaObjectId<1> schema{nullptr, noSchemaObjectId};
   std::string name;
   SmallSet<SchemaDependency, 4> dependencies;
   bool ifNotExists = false;
};

class AlterSequence final : public DdlStatementOf<AlterSequence> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::AlterSequence; }
   void io(json::IO& io) override;
   // Stamps the sequence: its definition changed.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;

   QualifiedSchemaObjectId<14> sequence{nullptr, noSchemaObjectId};
   bool ifExists = false;
};

class CreateView final : public DdlStatementOf<CreateView> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateView; }
   void io(json::IO& io) override;
   // With an existing view, that one is replaced.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;
   // The catalog's gate for views; 40001 when what uses the replaced view changed since compilation.
   void checkBeforeRecord(Transaction& transaction) const override;
   // The replaced view and its users exclusively, what the query uses and the namespace shared.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;

   uint32_t currentUser = 0;
   QualifiedSchemaObjectId<1> schema{nullptr, noSchemaObjectId};
   std::string name;
   bool replace = false;
   std::vector<Column> attributes;
   std::string query;
   SmallSet<SchemaDependency, 4> dependencies;
   // Dependants of the view being replaced.
   std::vector<SchemaDependency> reverseDependencies;
   uint32_t existingViewId = noSchemaObjectId;
   // The catalog visibility the statement was compiled at; everything once read from a record.
   uint64_t visibility = 0;
};

class CreateType final : public DdlStatementOf<CreateType> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateType; }
   void io(json::IO& io) override;
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;
   // The catalog's gate for types.
   void checkBeforeRecord(Transaction& transaction) const override;
   // The namespace and the types it uses shared.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;

   uint32_t currentUser = 0;
   QualifiedSchemaObjectId<1> schema{nullptr, noSchemaObjectId};
   std::string name;
   UDTType kind = UDTType::Enum;
   // The labels of an enum, the fields of a struct.
   std::vector<Column> entries;
   SmallSet<SchemaDependency, 4> dependencies;
   // The catalog visibility the statement was compiled at; everything once read from a record.
   uint64_t visibility = 0;
};

class CreateAggregate final : public DdlStatementOf<CreateAggregate> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateAggregate; }
   void io(json::IO& io) override;
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;
   // The catalog's gate for user-defined aggregates.
   void checkBeforeRecord(Transaction& transaction) const override;
   // The namespace and the functions and types it uses shared.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;

   uint32_t currentUser = 0;
   QualifiedSchemaObjectId<1> schema{nullptr, noSchemaObjectId};
   std::string name;
   std::vector<Type> argumentTypes;
   Type stateType;
   Type resultType;
   std::string initialValue;
   bool initialValueNull = false;
   // Functions of the same catalog; id noSchemaObjectId for none.
   QualifiedSchemaObjectId<9> stepFunction{nullptr, noSchemaObjectId};
   QualifiedSchemaObjectId<9> finalFunction{nullptr, noSchemaObjectId};
   QualifiedSchemaObjectId<9> combineFunction{nullptr, noSchemaObjectId};
   SmallSet<SchemaDependency, 4> dependencies;
   // The catalog visibility the statement was compiled at; everything once read from a record.
   uint64_t visibility = 0;
};

class CreateFunction final : public DdlStatementOf<CreateFunction> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateFunction; }
   void io(json::IO& io) override;
   // With an existing function, that one is replaced.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;
   // The catalog's gate for functions; 40001 when what uses the replaced function changed since
   // compilation; 3F000 in a system namespace; 42501 for an unsafe language outside a superuser's
   // temporary functions and for replacing a function of another owner; 2BP01 for a signature
   // change of a function something uses.
   void checkBeforeRecord(Transaction& transaction) const override;
   // The namespace and the dependencies shared; the replaced function and its users exclusively,
   // what it depended on shared.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;

   QualifiedSchemaObjectId<1> schema{nullptr, noSchemaObjectId};
   std::string name;
   SmallSet<SchemaDependency, 4> dependencies;
   // Dependants of the function being replaced.
   std::vector<SchemaDependency> reverseDependencies;
   uint32_t currentUser = 0;
   uint32_t existingFunctionId = noSchemaObjectId;
   SmallSet<SchemaDependency, 4> existingFunctionDependencies;
   UDFFunctionInterface interface;
   std::vector<std::string> body;
   std::string language;
   // The catalog visibility the statement was compiled at; everything once read from a record.
   uint64_t visibility = 0;
};

class DropFunction final : public DdlStatementOf<DropFunction> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::DropFunction; }
   void io(json::IO& io) override;
   // The function, what depends on it first (looked up again); under cascade the tables whose defaults call it
   // keep their rows and lose those defaults.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;

   QualifiedSchemaObjectId<9> function{nullptr, noSchemaObjectId};
   bool cascade = false;
   bool ifExists = false;
   std::vector<SchemaDependency> reverseDependencies;
   // Under cascade, per dependent table, the columns whose defaults call the function.
   std::vector<CalledDefaults> calledDefaults;
   // The catalog visibility the statement was compiled at, when it names a target; everything
   // once read from a record that names one.
   std::optional<uint64_t> visibility;
};

}
