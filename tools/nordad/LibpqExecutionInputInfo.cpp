// The COPY streams a client connection's execution input creates and the values an Execute stores in it.
#include "tools/nordad/LibpqExecutionInputInfo.hpp"

#include "tools/nordad/ClientConnection.hpp"
#include "tools/nordad/LibpqStdinReader.hpp"
#include "tools/nordad/LibpqStdoutWriter.hpp"
#include "tools/nordad/Messages.hpp"
#include "tools/nordad/WriteBuffer.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/runtime/session/Session.hpp"

#include <cstring>
#include <limits>
#include <string>

namespace server {

namespace {

// libpq gives up a connection on a message of more than 30000 bytes, its length field included, unless it is a
// row, a row description or a notice: a CopyInResponse or CopyOutResponse of 7 bytes and 2 per column holds at
// most this many columns, and a COPY of more is refused before anything is sent.
constexpr uint64_t maxCopyColumns = (30000 - 7) / 2;

void checkCopyColumns(uint64_t columnCount) {
   if (columnCount > maxCopyColumns)
      throw norda::RuntimeException(norda::makeSqlstate("54011"),
         norda::LocalizedString("tools/nordad/Query", "COPY through the client connection takes at most {0} columns, not {1}.",
            std::to_string(maxCopyColumns), std::to_string(columnCount)));
}

}

std::unique_ptr<norda::ExternalSourceReader> LibpqExecutionInputInfo::createStdinReader(uint16_t columnCount, bool binary) {
   checkCopyColumns(columnCount);
   return std::make_unique<LibpqStdinReader>(*connection, columnCount, binary, *record);
}

std::unique_ptr<norda::ExternalTargetWriter> LibpqExecutionInputInfo::createStdoutWriter(uint64_t columnCount, bool binary) {
   if (columnCount > 65535)
      throw norda::RuntimeException(norda::makeSqlstate("54011"),
         norda::LocalizedString("tools/nordad/Query", "The query returns too many columns."));
   checkCopyColumns(columnCount);
   return std::make_unique<LibpqStdoutWriter>(*connection, static_cast<uint16_t>(columnCount), binary, *record);
}

void storeExecuteInputs(norda::ExecutionInputInfo& input, const norda::Cursor& cursor, uint32_t rowLimit) {
   input.storeUInt64(norda::Cursor::FetchLimitTag, rowLimit ? rowLimit : static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
   input.storeUInt64(norda::Cursor::CursorIdTag, cursor.id);
   input.storeUInt64(norda::Cursor::CursorCookieTag, cursor.cookie);
   if (cursor.hasBeenMaterialized()) input.storeUInt64(norda::Cursor::FetchDirectionTag, norda::Cursor::FetchForwardCount);
}

}
