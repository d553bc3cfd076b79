// Reporting of fatal start-up errors.
#include "tools/nordad/StartupError.hpp"

#include "infra/net/ServerShutdownHandler.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <chrono>
#include <iostream>
#include <string>

namespace server {

// Reports one fatal error twice, as a structured log record and as a line on standard error, then
// leaves by exception, so control never returns to the caller. The cause's kind decides which of
// its pointers is read.
void reportStartupError(const norda::LocalizedString& message, const StartupErrorCause& cause) {
   using namespace norda::logging;
   {
      Log log(Level::info, "startup-error");
      // An inactive log skips only the record's fields; standard error gets the message either
      // way.
      if (log.active) {
         log.writer().objectEntry("msg");
         log.writer().stringValue(message.original());
      }
      std::cerr << message.original();
      std::string causeText;
      if (cause.kind == StartupErrorCause::Kind::Runtime) {
         causeText = cause.runtime->message.original();
         if (log.active) {
            log.writer().objectEntry("error-msg");
            log.writer().stringValue(causeText);
            log.writer().objectEntry("error-code");
            log.writeSqlstate(cause.runtime->state);
         }
      } else if (cause.kind == StartupErrorCause::Kind::Other) {
         causeText = cause.other->what();
         if (log.active) {
            log.writer().objectEntry("error-msg");
            log.writer().stringValue(causeText);
         }
      }
      if (cause.kind != StartupErrorCause::Kind::None) std::cerr << ": " << causeText;
      std::cerr << std::endl;
   }
   // Runs after the inner block, so the record's Log object is already destroyed when the flush
   // starts.
   flushLogger(std::chrono::milliseconds(5000));
   // Thrown rather than exiting here, so the callers' destructors run during unwinding.
   throw ExitCode{1};
}

}
