// What the caller of one statement execution hands to the statement: values stored under tags, the
// parameter values, and, in the caller's own subclass, where results go and the client's COPY streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {

class ExternalSourceReader;
class ExternalTargetWriter;

class ExecutionInputInfo {
   public:
   ExecutionInputInfo() = default;
   ExecutionInputInfo(const ExecutionInputInfo&) = delete;
   ExecutionInputInfo& operator=(const ExecutionInputInfo&) = delete;
   virtual ~ExecutionInputInfo();

   // The client's input stream of a COPY FROM STDIN and output stream of a COPY TO STDOUT,
   // announced as binary data or as text. Only a client connection has them: elsewhere both
   // fail with 0A000.
   virtual std::unique_ptr<ExternalSourceReader> createStdinReader(uint16_t columnCount, bool binary);
   virtual std::unique_ptr<ExternalTargetWriter> createStdoutWriter(uint64_t columnCount, bool binary);

   // A later value under the same tag replaces the earlier one.
   void storeUInt64(uint32_t tag, uint64_t value);
   std::optional<uint64_t> findUInt64(uint32_t tag) const;
   // For generated code: whether a value is stored under the tag, and that value (XX000 without one).
   bool contains(uint32_t tag) const { return findUInt64(tag).has_value(); }
   uint64_t loadUInt64(uint32_t tag) const;
   // The value under the tag read as an address (XX000 without one).
   void* loadPointer(uint32_t tag) const;

   // The packed parameter block of the execution (a ParameterBlock's bytes), null when it has none;
   // owned by whoever set it, for the duration of the execution. Generated code reads it.
   const void* getParameters() const { return parameters; }
   void setParameters(const void* block) { parameters = block; }

   private:
   std::vector<std::pair<uint32_t, uint64_t>> values;
   const void* parameters = nullptr;
};

}
