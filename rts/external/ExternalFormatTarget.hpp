// Where COPY TO writes its bytes: a file named by the query or the client's COPY output stream.
// Generated code builds a target in its own state memory through the static create and destroy
// functions; the export asks it once for its writer.
#pragma once

#include "rts/statement/ExternalTargetWriter.hpp"

#include <cstdint>
#include <memory>

namespace norda {

class ExecutionInputInfo;
class QueryResources;
template <class T>
class Setting;

extern Setting<bool> dumpStdoutData; // dump_stdout_data

class [[gnu::visibility("default")]] ExternalFormatTarget {
   // The target's writer, or none once it was handed out.
   virtual std::unique_ptr<ExternalTargetWriter> createWriterImpl(QueryResources& resources) = 0;

   public:
   virtual ~ExternalFormatTarget();

   // The target's writer; with dump_stdout_data on, it also copies every byte into a new file of
   // the log directory, which the transaction lists.
   std::unique_ptr<ExternalTargetWriter> createWriter(QueryResources& resources);

   protected:
   ExternalFormatTarget() = default;
   ExternalFormatTarget(const ExternalFormatTarget&) = delete;
   ExternalFormatTarget& operator=(const ExternalFormatTarget&) = delete;
};

// A file of the server, created or emptied when the writer is made.
class [[gnu::visibility("default")]] ExternalFormatFileTarget final : public ExternalFormatTarget {
   std::unique_ptr<ExternalTargetWriter> createWriterImpl(QueryResources& resources) override;

   public:
   // Constructs in place; path must live as long as the target.
   static void create(ExternalFormatFileTarget& target, const char* path);
   static void destroy(ExternalFormatFileTarget& target) noexcept;

   explicit ExternalFormatFileTarget(const char* path) : path(path) {}

   // UTF-8, not owned.
   const char* path;
};

// The client's COPY output: one writer, made when the target is created.
class [[gnu::visibility("default")]] ExternalFormatStdoutTarget final : public ExternalFormatTarget {
   std::unique_ptr<ExternalTargetWriter> createWriterImpl(QueryResources& resources) override;

   public:
   // columnCount is the number of columns announced to the client; binary says whether the data
   // is announced as binary.
   static void create(ExternalFormatStdoutTarget& target, uint64_t columnCount, ExecutionInputInfo& info, bool binary);
   static void destroy(ExternalFormatStdoutTarget& target) noexcept;

   explicit ExternalFormatStdoutTarget(std::unique_ptr<ExternalTargetWriter> writer) : writer(std::move(writer)) {}

   std::unique_ptr<ExternalTargetWriter> writer;
};

}
