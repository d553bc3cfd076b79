// What the caller of one statement execution hands to the statement: values stored under tags,
// and, in the caller's own subclass, where results go and the client's COPY streams.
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

   // Runs work with the result rows it sends kept instead of sent: each row, whole as the client
   // protocol encodes it, goes to rows, and the result format each column is encoded in goes to
   // formats (0 text, 1 and 2 the binary forms). Only a client connection has result rows:
   // elsewhere both operations fail with 0A000.
   virtual void captureResultRows(const std::function<void()>& work, size_t columnCount, std::vector<std::string>& rows,
      std::vector<uint16_t>& formats);
   // Sends count of the kept rows, from first in steps of step (+1 or -1); 0A000 when this
   // execution asks for other result formats than those the rows are encoded in.
   virtual void sendResultRows(const std::vector<std::string>& rows, size_t columnCount, const std::vector<uint16_t>& formats,
      int64_t first, int64_t count, int64_t step);

   // A later value under the same tag replaces the earlier one.
   void storeUInt64(uint32_t tag, uint64_t value);
   std::optional<uint64_t> findUInt64(uint32_t tag) const;

   private:
   std::vector<std::pair<uint32_t, uint64_t>> values;
};

}
