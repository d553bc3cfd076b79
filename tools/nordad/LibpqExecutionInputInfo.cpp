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

void storeExecuteInputs(norda::ExecutionInputInfo& input, const norda::Cursor& cursor, uint32_t rowLimit) {
   input.storeUInt64(norda::Cursor::FetchLimitTag, rowLimit ? rowLimit : static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
   input.storeUInt64(norda::Cursor::CursorIdTag, cursor.id);
   input.storeUInt64(norda::Cursor::CursorCookieTag, cursor.cookie);
   if (cursor.hasBeenMaterialized()) input.storeUInt64(norda::Cursor::FetchDirectionTag, norda::Cursor::FetchForwardCount);
}

}
