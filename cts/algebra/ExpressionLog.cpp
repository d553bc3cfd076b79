// Logging an expression as raw JSON into a log record.
#include "cts/algebra/ExpressionLog.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/Log.hpp"

namespace norda::algebra {

// Renders the expression as verbose JSON into a local text buffer, through a plan writer bound to
// the current transaction, then hands the finished text to the record as a raw value; an inactive
// record returns before any of this.
logging::Log& operator<<(logging::Log& log, const Expression& expression) {
   if (!log.active) return log;
   LeanStringStream<256> text;
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   PlanWriter writer(text, transaction, {}, PlanWriter::Verbosity::Verbose);
   json::IO io(writer, transaction, 0);
   expression.write(io);
   log.writer().jsonValue(text.data(), text.size());
   return log;
}

}
