// Storing and dropping the session's prepared statements for PREPARE and DEALLOCATE.
#include "rts/statement/PreparedStatementStatements.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/runtime/session/Session.hpp"

namespace norda {

uint64_t PrepareStatement::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   // A copy: the same PREPARE may run again once its name is free.
   transaction.getSession().addPreparedStatement(prepared);
   return 0;
}

uint64_t DeallocateStatement::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   Session& session = transaction.getSession();
   if (!name) {
      session.deallocateNamedPreparedStatements();
      return 0;
   }
   if (!session.findPreparedStatement(*name))
      throw RuntimeException(makeSqlstate("26000"),
         LocalizedString("rts/statement/DeallocateStatement", "prepared statement '{0}' does not exist", *name));
   session.deallocatePreparedStatement(*name);
   return 0;
}

}
