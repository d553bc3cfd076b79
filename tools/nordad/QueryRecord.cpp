// Durations, outcome, CPU readings and the error copy of query records.
#include "tools/nordad/QueryRecord.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/Statement.hpp"

namespace server {

// Turns the timestamps, statistics and CPU readings of a query's record into figures in
// milliseconds, with no value where a needed reading is missing. Parsing, compilation, copy and
// elapsed times go through duration, which lends a pair without its own end stamp the end of the
// whole query. The statement comes from the virtual getStatement, so each kind of record decides
// who owns it.
QueryBase::QueryBase(std::string&& text) : queryText(std::make_shared<const std::string>(std::move(text))) {}

QueryBase::QueryBase(std::shared_ptr<const std::string> text) : queryText(std::move(text)) {}

QueryBase::~QueryBase() = default;

std::optional<double> QueryBase::duration(const OptionalTime& pairStart, const OptionalTime& pairEnd) const {
   const OptionalTime& until = pairEnd ? pairEnd : end;
   if (!pairStart || !until) return std::nullopt;
   // The counts are nanoseconds: 2,500,000 gives 2.5.
   return static_cast<double>((*until - *pairStart).count()) / 1e6;
}

std::optional<double> QueryBase::getCompilationTime() const { return duration(compileStart, compileEnd); }
std::optional<double> QueryBase::getCopyDataTime() const { return duration(copyDataStart, copyDataEnd); }
std::optional<double> QueryBase::getElapsedTime() const { return duration(start, end); }
std::optional<double> QueryBase::getParsingTime() const { return duration(parseStart, parseEnd); }

std::optional<double> QueryBase::getCancelationDelay() const {
   if (!cancelRequested || !end) return std::nullopt;
   return static_cast<double>((*end - *cancelRequested).count()) / 1e6;
}

std::optional<double> QueryBase::getExecutionTime() const {
   if (!executionStatistics) return std::nullopt;
   return executionStatistics->executionTime;
}

std::optional<double> QueryBase::getCpuTime() const {
   if (!cpuTimeStart || !cpuTimeEnd) return std::nullopt;
   // The division is done on integers before the cast and drops the fraction: 2,900,000
   // nanoseconds give 2.
   return static_cast<double>((*cpuTimeEnd - *cpuTimeStart) / 1000000);
}

const norda::sqlparser::Node* QueryBase::getParsedStatement() const {
   return parseResult ? parseResult->getParseResult() : nullptr;
}

std::optional<double> QueryBase::getLockAcquisitionTime() const {
   // No value at all differs from a wait of 0: it means that neither source was recorded. With a
   // compile wait of 1.5 and no statistics the result is 1.5.
   if (!waitTimeCompileDbLock && !executionStatistics) return std::nullopt;
   double total = waitTimeCompileDbLock.value_or(0);
   if (executionStatistics)
      total += executionStatistics->waitTimeExecutionDbLock + executionStatistics->waitTimeExecutionObjectLocks;
   return total;
}

uint8_t QueryBase::getOutcome() const {
   if (!error) return 0;
   return error->state == norda::makeSqlstate("57014") ? 2 : 1;
}

void QueryBase::recordCpuTimeStart() { cpuTimeStart = norda::Thread::cpuTime(); }
void QueryBase::recordCpuTimeEnd(std::chrono::nanoseconds elapsed) {
   // The margin covers the few instructions between the start's reading and the clock's, and the two
   // clocks' different rates.
   constexpr std::chrono::nanoseconds surelyBelowAMillisecond = std::chrono::microseconds(900);
   // After 899 microseconds the end equals the start and getCpuTime gives 0; from 900 on the clock
   // is read. Without a start reading it is read in either case.
   if (cpuTimeStart && elapsed < surelyBelowAMillisecond)
      cpuTimeEnd = cpuTimeStart;
   else
      cpuTimeEnd = norda::Thread::cpuTime();
}

std::string QueryBase::getPlanText() const {
   const norda::Statement* statement = getStatement();
   return statement ? statement->getPlanText() : std::string();
}

void QueryBase::setError(const norda::RuntimeException& exception) {
   // Copies the parts, so that the record can be read after the exception object is gone.
   error = QueryError{exception.severity, exception.state, exception.message, exception.detail, exception.hint};
}

Query::~Query() = default;

std::optional<uint64_t> Query::getStatementId() const {
   if (!statement) return std::nullopt;
   return statement->getId();
}

// Keeps the id beside the pointer, so that getStatementId answers without touching the portal's
// statement.
void PreparedQuery::setStatement(norda::Statement* portalStatement) {
   statement = portalStatement;
   statementId = portalStatement ? std::optional<uint64_t>(portalStatement->getId()) : std::nullopt;
}

// Forgets the statement without deleting it, since the portal owns it.
void PreparedQuery::clearStatement() {
   statement = nullptr;
   statementId.reset();
}

}
