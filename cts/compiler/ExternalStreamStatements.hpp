// The statements of external streams: CREATE, COPY of one data file into a stream, CLOSE and
// DROP. Streams live only as long as the server runs, so none of them writes a redo record.
#pragma once

#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/infra/Column.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"
#include "infra/osdep/GrowableFile.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"
#include "rts/statement/Statement.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class CreateExternalStream final : public Statement {
   public:
   // Adds the stream, owned by currentUser; with ifNotExists an existing name is kept.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::CreateExternalStream; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override;
   bool writesData() const override { return true; }

   uint64_t visibility = 0;
   QualifiedSchemaObjectId<1> schema{nullptr, noSchemaObjectId};
   std::string name;
   ExternalFormatOptions options;
   std::vector<Column> columns;
   bool ifNotExists = false;
   bool bounded = false;
   bool buffered = false;
   int32_t currentUser = -1;
};

class CopyExternalStream final : public Statement {
   public:
   // file is the opened data file, or an unopened one for the client's input.
   CopyExternalStream(uint64_t visibility, QualifiedSchemaObjectId<5> stream, GrowableFile file, uint16_t columnCount, bool binary);

   // Spools the client's input into a temporary file first when there is no data file; then
   // pushes the file into the stream (55000 closed, 53400 over the size limit). Returns 0.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::CopyExternalStream; }
   bool allowsSpooling() const override { return false; }
   // Shared: a query reading the stream waits for its files under its own latches.
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Shared}; }
   // The stream, shared at the compiled visibility.
   std::unique_ptr<ObjectLatches> latchObjects(TransactionBase& transaction) const override;
   bool writesData() const override { return true; }

   private:
   uint64_t visibility;
   QualifiedSchemaObjectId<5> stream;
   GrowableFile file;
   uint16_t columnCount;
   bool binary;
};

class CloseExternalStream final : public Statement {
   public:
   // Without a visibility (IF EXISTS found nothing) the statement does nothing.
   CloseExternalStream(std::optional<uint64_t> visibility, QualifiedSchemaObjectId<5> stream, bool ifExists)
      : visibility(visibility), stream(stream), ifExists(ifExists) {}

   // 55000 when the stream is closed already. Returns 0.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::CloseExternalStream; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Shared}; }
   std::unique_ptr<ObjectLatches> latchObjects(TransactionBase& transaction) const override;
   bool writesData() const override { return true; }

   private:
   std::optional<uint64_t> visibility;
   QualifiedSchemaObjectId<5> stream;
   bool ifExists;
};

class DropExternalStream final : public Statement {
   public:
   // Each stream with its files; what depends on a stream goes with cascade, else 2BP01 before
   // anything is dropped. Returns 0.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::DropExternalStream; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override;
   // Per stream its recorded dependants and itself, exclusively.
   std::unique_ptr<ObjectLatches> latchObjects(TransactionBase& transaction) const override;
   bool writesData() const override { return true; }

   std::vector<QualifiedSchemaObjectId<5>> streams;
   std::vector<std::vector<SchemaDependency>> reverseDependencies;
   AccessVisibilityMap accessVisibilityMap;
   bool cascade = false;
   bool ifExists = false;
};

}
