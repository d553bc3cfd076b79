// The COPY streams a client connection's execution input creates.
#include "tools/nordad/LibpqExecutionInputInfo.hpp"

#include "tools/nordad/LibpqStdinReader.hpp"
#include "tools/nordad/LibpqStdoutWriter.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace server {

std::unique_ptr<norda::ExternalSourceReader> LibpqExecutionInputInfo::createStdinReader(uint16_t columnCount) {
   return std::make_unique<LibpqStdinReader>(*connection, columnCount, *record);
}

std::unique_ptr<norda::ExternalTargetWriter> LibpqExecutionInputInfo::createStdoutWriter(uint64_t columnCount) {
   if (columnCount > 65535)
      throw norda::RuntimeException(norda::makeSqlstate("54011"),
         norda::LocalizedString("tools/nordad/Query", "The query returns too many columns."));
   return std::make_unique<LibpqStdoutWriter>(*connection, static_cast<uint16_t>(columnCount), *record);
}

}
