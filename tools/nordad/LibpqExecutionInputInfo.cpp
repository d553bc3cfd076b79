// The COPY streams a client connection's execution input creates, the cursor rows it keeps and sends, and the values an Execute stores in it.
#include "tools/nordad/LibpqExecutionInputInfo.hpp"

#include "tools/nordad/ClientConnection.hpp"
#include "tools/nordad/LibpqStdinReader.hpp"
#include "tools/nordad/LibpqStdoutWriter.hpp"
#include "tools/nordad/Messages.hpp"
#include "tools/nordad/WriteBuffer.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/PreparedStatement.hpp"
#include "rts/runtime/Session.hpp"

#include <cstring>
#include <limits>

namespace server {

std::unique_ptr<norda::ExternalSourceReader> LibpqExecutionInputInfo::createStdinReader(uint16_t columnCount, bool binary) {
   return std::make_unique<LibpqStdinReader>(*connection, columnCount, binary, *record);
}

std::unique_ptr<norda::ExternalTargetWriter> LibpqExecutionInputInfo::createStdoutWriter(uint64_t columnCount, bool binary) {
   if (columnCount > 65535)
      throw norda::RuntimeException(norda::makeSqlstate("54011"),
         norda::LocalizedString("tools/nordad/Query", "The query returns too many columns."));
   return std::make_unique<LibpqStdoutWriter>(*connection, static_cast<uint16_t>(columnCount), binary, *record);
}

namespace {

// The format each column is encoded in: the execution's code, or the session's default without codes;
// codes other than the two binary forms are text.
std::vector<uint16_t> formatsOf(const int16_t* codes, size_t columnCount) {
   auto normalized = [](int code) { return static_cast<uint16_t>(code == 1 || code == 2 ? code : 0); };
   uint16_t fallback = normalized(static_cast<int>(norda::Session::getCurrent().getDefaultResultFormatCode()));
   std::vector<uint16_t> formats(columnCount, fallback);
   if (codes)
      for (size_t i = 0; i < columnCount; ++i) formats[i] = normalized(codes[i]);
   return formats;
}

}

void LibpqExecutionInputInfo::captureResultRows(const std::function<void()>& work, size_t columnCount,
   std::vector<std::string>& rows, std::vector<uint16_t>& formats) {
   std::string kept;
   SerialLock lock(connection->getSerialMutex());
   std::string* outer = writeBuffer->captureQueryOutput(lock, &kept);
   lock.unlock();
   try {
      work();
   } catch (...) {
      lock.lock();
      writeBuffer->captureQueryOutput(lock, outer);
      throw;
   }
   lock.lock();
   writeBuffer->captureQueryOutput(lock, outer);
   lock.unlock();
   rows = splitMessages(kept);
   formats = formatsOf(resultFormatCodes, columnCount);
}

void LibpqExecutionInputInfo::sendResultRows(const std::vector<std::string>& rows, size_t columnCount,
   const std::vector<uint16_t>& formats, int64_t first, int64_t count, int64_t step) {
   if (formatsOf(resultFormatCodes, columnCount) != formats)
      throw norda::RuntimeException(norda::makeSqlstate("0A000"), norda::LocalizedString("tools/nordad/Query",
         "FETCH sends a cursor's rows in the result formats of its DECLARE only"));
   if (count <= 0) return;
   // Sent as query output, so that an Execute with a row limit keeps them as it keeps a query's rows.
   alignas(WriteBuffer::QueryMessageBuffer) unsigned char storage[sizeof(WriteBuffer::QueryMessageBuffer)];
   auto& buffer = *reinterpret_cast<WriteBuffer::QueryMessageBuffer*>(storage);
   WriteBuffer::QueryMessageBuffer::init(buffer, *writeBuffer, 0);
   try {
      for (int64_t i = 0, row = first; i < count; ++i, row += step) {
         const std::string& message = rows[static_cast<size_t>(row)];
         std::memcpy(buffer.appendFromQuery(message.size()), message.data(), message.size());
      }
      buffer.finalFlushQueryEnd();
   } catch (...) {
      WriteBuffer::QueryMessageBuffer::destroy(buffer);
      throw;
   }
   WriteBuffer::QueryMessageBuffer::destroy(buffer);
}

void storeExecuteInputs(norda::ExecutionInputInfo& input, const norda::Cursor& cursor, uint32_t rowLimit) {
   input.storeUInt64(norda::Cursor::FetchLimitTag, rowLimit ? rowLimit : static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
   input.storeUInt64(norda::Cursor::CursorIdTag, cursor.id);
   input.storeUInt64(norda::Cursor::CursorCookieTag, cursor.cookie);
   if (cursor.hasBeenMaterialized()) input.storeUInt64(norda::Cursor::FetchDirectionTag, norda::Cursor::FetchForwardCount);
}

}
