// The time limit of one running statement of a connection: the earlier of statement_timeout and
// query_total_time_limit. When it passes, the statement's transaction is canceled as the server's own
// cancellation does it, and the statement's 57014 names the limit.
#pragma once

#include "infra/parallel/StatementDeadline.hpp"

#include <memory>

namespace norda {
class RuntimeException;
class Session;
class TransactionBase;
}

namespace server {

class StatementTimeLimit {
   public:
   // Armed from now when the session has a limit; otherwise it does nothing.
   StatementTimeLimit(const norda::Session& session, norda::TransactionBase& transaction);
   ~StatementTimeLimit();
   StatementTimeLimit(const StatementTimeLimit&) = delete;
   StatementTimeLimit& operator=(const StatementTimeLimit&) = delete;

   // When the limit has passed and the error is the cancellation that caused: throws 57014 naming the limit.
   void rethrowAsTimeout(const norda::RuntimeException& error) const;

   private:
   std::unique_ptr<norda::StatementDeadline> deadline;
   // Which limit is the earlier one.
   bool byStatementTimeout = false;
};

}
