// The record that accompanies every query a connection handles: texts, parse result, compiled statement, timestamps, figures and error.
#pragma once

#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace norda {
class Statement;
}

namespace server {

// What a query-end record reports of the error that ended a query.
struct QueryError {
   norda::ErrorSeverity severity = norda::ErrorSeverity::Error;
   norda::Sqlstate state{};
   norda::LocalizedString message;
   norda::LocalizedString detail;
   norda::LocalizedString hint;
};

// The figures of one execution; the row count exists only together with the three times (milliseconds).
struct ExecutionStatistics {
   int64_t rowCount = 0;
   double waitTimeExecutionDbLock = 0;
   double waitTimeExecutionObjectLocks = 0;
   double executionTime = 0;
};

// Durations are milliseconds. A pair "with fallback" uses end when its own end stamp is
// missing; a missing start gives no value.
class QueryBase {
   public:
   using OptionalTime = std::optional<norda::Timestamp>;

   explicit QueryBase(std::string&& text);
   explicit QueryBase(std::shared_ptr<const std::string> text);
   virtual ~QueryBase();
   QueryBase(const QueryBase&) = delete;
   QueryBase& operator=(const QueryBase&) = delete;

   virtual std::optional<double> getCompilationTime() const;
   virtual std::optional<double> getCopyDataTime() const;
   virtual std::optional<double> getExecutionTime() const;
   // Whole milliseconds of thread CPU time between the two CPU readings.
   virtual std::optional<double> getCpuTime() const;
   virtual std::optional<double> getElapsedTime() const;
   virtual std::optional<double> getCancelationDelay() const;
   virtual const norda::sqlparser::Node* getParsedStatement() const;
   virtual const norda::Statement* getStatement() const = 0;
   virtual norda::Statement* getStatement() = 0;
   virtual std::optional<uint64_t> getStatementId() const = 0;
   virtual bool isPrepareStatement() const { return false; }

   std::optional<double> getParsingTime() const;
   // The compile latch wait plus both execution latch waits, of those present.
   std::optional<double> getLockAcquisitionTime() const;
   // 0 success, 2 canceled (57014), 1 any other error.
   uint8_t getOutcome() const;
   // The calling thread's CPU time (user plus system, nanoseconds); 0 when it cannot be read.
   void recordCpuTimeStart();
   // The same at the end of an execution that took elapsed on the clock since just after the start's reading.
   // The CPU time is kept in whole milliseconds, and a thread cannot spend more CPU than the time that passed:
   // an execution clearly shorter than a millisecond keeps the start's reading as its end, without the
   // reading of the thread's clock, a system call.
   void recordCpuTimeEnd(std::chrono::nanoseconds elapsed);
   // The plan of the held statement; empty without one.
   std::string getPlanText() const;
   // Keeps a copy of the error that ends the query, replacing an earlier one.
   void setError(const norda::RuntimeException& exception);

   OptionalTime parseStart, parseEnd, compileStart, compileEnd, start, end, copyDataStart, copyDataEnd, received,
      scheduled, commitStart, commitEnd, cancelRequested;
   std::optional<uint64_t> copyDataInSize;
   std::optional<uint64_t> copyDataOutSize;
   std::shared_ptr<const std::string> queryText;
   std::optional<norda::sqlparser::ParserArena> parseResult;
   std::optional<uint32_t> planCacheStatus;
   std::optional<uint32_t> planCacheHitCount;
   std::optional<uint32_t> columnCount;
   std::optional<ExecutionStatistics> executionStatistics;
   std::optional<uint64_t> cpuTimeStart;
   std::optional<uint64_t> cpuTimeEnd;
   std::optional<double> waitTimeCompileDbLock;
   std::optional<QueryError> error;

   protected:
   // pairEnd - pairStart, with fallback.
   std::optional<double> duration(const OptionalTime& pairStart, const OptionalTime& pairEnd) const;
};

// A statement of a simple query, a Parse, or the stand-in record of an error outside any query.
class Query final : public QueryBase {
   public:
   using QueryBase::QueryBase;
   ~Query() override;

   const norda::Statement* getStatement() const override { return statement.get(); }
   norda::Statement* getStatement() override { return statement.get(); }
   std::optional<uint64_t> getStatementId() const override;
   bool isPrepareStatement() const override { return isPrepare; }

   bool isPrepare = false;
   // Canceled before it got a transaction: the transaction made for it starts aborted.
   bool canceled = false;
   std::unique_ptr<norda::Statement> statement;
};

// One Execute of a portal; the statement belongs to the portal.
class PreparedQuery final : public QueryBase {
   public:
   using QueryBase::QueryBase;

   std::optional<double> getCompilationTime() const override { return compilationTime; }
   std::optional<double> getExecutionTime() const override { return executionTime; }
   std::optional<double> getElapsedTime() const override { return executionTime + compilationTime; }
   const norda::sqlparser::Node* getParsedStatement() const override { return nullptr; }
   const norda::Statement* getStatement() const override { return statement; }
   norda::Statement* getStatement() override { return statement; }
   std::optional<uint64_t> getStatementId() const override { return statementId; }

   void setStatement(norda::Statement* portalStatement);
   void clearStatement();

   norda::Statement* statement = nullptr;
   std::optional<uint64_t> statementId;
   double executionTime = 0;
   double compilationTime = 0;
};

}
