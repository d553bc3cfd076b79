// The norda_log table function: the server's JSON-lines log read back as rows with one typed column
// per log key, by default the records the calling session wrote since its log scope began, without
// those of the reading request; or one earlier query of the session; or a named log file.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/TableFunctionArguments.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/operator/SetOperation.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExternalFilePath.hpp"
#include "cts/semana/ExternalFormatLogic.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/session/SessionFeatures.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace {

// Serves log records as a table by building an operator tree bottom up: one JSON scan per file, a
// union when there are several, a Select with the session and request predicates, and a Map that
// extracts the typed columns. The order of steps matters: arguments become constants, rights are
// checked, the logger is flushed, and only then are the file list and the start offset fixed. The
// IU of the raw JSON line links the stages, since both the predicates and the output columns read
// it. File names, offset and request ids end up as constants in the plan, which therefore holds
// for a single run.
constexpr uint8_t optionalScalar = TableFunctionParameter::Optional;
constexpr std::array<TableFunctionParameter, 4> logParameters{{
   {"filename", TableFunctionParameter::Scalar, optionalScalar},
   {"current_session", TableFunctionParameter::Scalar, optionalScalar},
   {"last_log_scope", TableFunctionParameter::Scalar, optionalScalar},
   {"nth_query", TableFunctionParameter::Scalar, optionalScalar},
}};
// The enumerators index the bound arguments, so their order must stay that of logParameters.
enum Argument { FileName, CurrentSession, LastLogScope, NthQuery };

// One output column: the log key it shows and its type; json columns keep the field as json, the
// others take its text, cast to the type.
struct LogColumn {
   // Serves twice: as the key looked up in the JSON record and as the name of the output column.
   const char* key;
   // Selects one of three paths when the columns are built: JSON stays structured, Varchar is the
   // extracted text as it is, and other types add a cast from that text.
   TypeTag type;
};
// The order here is the order of the output columns.
constexpr std::array<LogColumn, 9> logColumns{{
   {"ts", TypeTag::Timestamp},
   {"pid", TypeTag::Integer},
   {"tid", TypeTag::Varchar},
   {"sev", TypeTag::Varchar},
   {"req", TypeTag::Varchar},
   {"sess", TypeTag::Varchar},
   {"ctx", TypeTag::JSON},
   {"k", TypeTag::Varchar},
   {"v", TypeTag::JSON},
}};

// The value of a constant argument converted (as an explicit cast would) to the type; none when the
// argument is not constant, cannot be converted or, unless allowed, is NULL.
std::optional<SqlValue> constantArgument(const algebra::Expression& argument, Type target, bool nullAllowed) {
   // Checked before evaluate, so an argument that depends on a row or on the running statement is
   // turned down without being computed.
   if (!argument.isConstant()) return std::nullopt;
   try {
      SqlValue value = argument.evaluate();
      // An allowed NULL is returned unconverted, so it may still carry another type than the
      // target. The caller must be ready for a NULL before it reads the value.
      if (value.isNull()) return nullAllowed ? std::optional<SqlValue>(value) : std::nullopt;
      // Nullability is removed for the comparison, since a nullable value of the right type needs
      // no cast. The text '2' given for an integer passes findCast and becomes 2, while 'abc'
      // raises an error in castTo that ends below as no value.
      if (value.getType().withNullable(false) != target) {
         if (!codegen::CastRules::findCast(value.getType(), target)) return std::nullopt;
         value = value.castTo(target, ErrorHandling::Trap);
      }
      return value;
   } catch (const RuntimeException&) {
      // The caller's message says what the argument must be; the conversion's own does not.
      return std::nullopt;
   }
}

}

// Reads an optional flag in three steps: a missing argument is TRUE, a value that cannot become a
// boolean is an error naming the parameter, and the rest is decided by isTrue. NULL is let through
// by constantArgument for that last step.
bool SemanticAnalysis::Impl::getConstantBooleanArgument(std::vector<BoundArgument>& arguments, size_t index, const char* parameter,
   const std::string& function, const sqlparser::Node& call) {
   const std::unique_ptr<algebra::Expression>& argument = arguments[index].scalar;
   // Because of this default, a call without arguments is limited to the calling session and to
   // its log scope.
   if (!argument) return true;
   std::optional<SqlValue> value = constantArgument(*argument, Type(TypeTag::Bool, false), true);
   if (!value)
      throwAtNode(call, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "'{0}' requires a {1} argument for parameter '{2}'", function, "boolean", parameter));
   // A NULL reads as FALSE.
   return value->isTrue();
}

// Builds the equivalent of line ->> key = value, or <> when equal is false. The extracted field is
// text, so callers pass numbers through std::to_string and the comparison is one of strings.
std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::buildLogFieldComparison(const algebra::IU& line, const char* key,
   const std::string& value, bool equal) {
   CollateInfo collation;
   std::unique_ptr<algebra::Expression> field;
   makeBinaryFunction(field, std::make_unique<algebra::IURef>(&line), CollateInfo(), makeTextConstant(key), CollateInfo(),
      algebra::FunctionDescriptor::find("traversederef")->id, "'->>' requires a structured data type", collation);
   return std::make_unique<algebra::Comparison>(std::move(field), makeTextConstant(value),
      equal ? algebra::Comparison::Mode::Equal : algebra::Comparison::Mode::NotEqual, nullptr);
}

// Keeps the records that are not of this session and request together. NOT (sess = s AND req = r)
// is written as sess <> s OR req <> r. For session 7 and request 12, a record of 7/11 passes by
// its request and one of 8/12 by its session; 7/12 fails both tests. Testing the request alone
// would also drop the equally numbered requests of other sessions.
std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::buildRequestExclusion(const algebra::IU& line, uint64_t session, int64_t request) {
   std::vector<std::unique_ptr<algebra::Expression>> either;
   either.push_back(buildLogFieldComparison(line, "sess", std::to_string(session), false));
   either.push_back(buildLogFieldComparison(line, "req", std::to_string(request), false));
   CollateInfo collation;
   // The collation vector needs one entry per operand, hence the 2.
   return makeNaryFunction(std::move(either), std::vector<CollateInfo>(2), algebra::FunctionDescriptor::orFunction,
      "'or' requires boolean arguments", collation);
}

// Appends the output columns to columns and returns the tree that produces them. The entries hold
// plain pointers to IUs owned by the returned Map, so they are usable only while that operator
// lives.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeLogTableFunction(const std::string& function, const sqlparser::Node& call,
   const sqlparser::Node& position, Scope& scope, std::vector<Scope::ColumnEntry>& columns) {
   introspectionFunctions.ensureEnabled(LocalizedString());
   std::vector<BoundArgument> arguments =
      bindTableFunctionArguments(function, position, call.child(astql::FunctionCall::args), logParameters, scope, nullptr);
   // Ends the analysis by throwing. The code after a call relies on this, for instance when it
   // dereferences an optional that was just found empty.
   auto refuse = [&](LocalizedString&& message) { throwAtNode(position, makeSqlstate("42601"), std::move(message)); };
   bool currentSession = getConstantBooleanArgument(arguments, CurrentSession, "current_session", function, position);
   bool lastLogScope = getConstantBooleanArgument(arguments, LastLogScope, "last_log_scope", function, position);
   // Stays empty when the argument is not given. An explicit NULL is refused, unlike for the two
   // flags, because constantArgument is called with NULL disallowed.
   std::optional<int32_t> nthQuery;
   if (const auto& given = arguments[NthQuery].scalar) {
      std::optional<SqlValue> value = constantArgument(*given, Type(TypeTag::Integer, false), false);
      if (!value)
         refuse(LocalizedString(semanticAnalysisModule, "'{0}' requires a {1} argument for parameter '{2}'", function, "int", "nth_query"));
      nthQuery = static_cast<int32_t>(value->getIntegerValue(Type(TypeTag::Integer, false)));
   }

   Session& session = transaction->getSession();
   // The files, offsets and request fixed here are those of this run only.
   if (statementContext) statementContext->analysedPerRun = true;
   const uint64_t sessionId = session.getSessionId();
   // The value -1 stands for no request, in which case no exclusion is built for it below.
   const int64_t requestId = session.getRequestId();
   // The files to read, the offset in the first one, and whether the records are this session's only.
   std::vector<std::string> files;
   // Applies to the first entry of files alone; later files are read from their start.
   uint64_t firstOffset = 0;
   bool sessionFilter = false;
   // Set only when last_log_scope or nth_query asks for the scope. A null pointer later means that
   // no request is excluded on the scope's behalf.
   const SessionLogScope* logScope = nullptr;
   if (const auto& given = arguments[FileName].scalar) {
      std::optional<SqlValue> value = constantArgument(*given, Type(TypeTag::Varchar, false), false);
      if (!value) refuse(LocalizedString(semanticAnalysisModule, "'{0}' requires a constant text argument for parameter 'filename'", function));
      // Tests whether the arguments were given, not what they say: filename together with
      // current_session => false is refused as well.
      if (arguments[CurrentSession].scalar || arguments[LastLogScope].scalar || arguments[NthQuery].scalar)
         refuse(LocalizedString(semanticAnalysisModule, "'{0}' takes either 'filename' or 'current_session'/'last_log_scope'/'nth_query'", function));
      // Any file the path rules admit can be read this way, and a log holds every session's statements.
      if (!actsAsSuperuser())
         throwAtNode(position, makeSqlstate("42501"),
            LocalizedString(semanticAnalysisModule, "reading a named log file with '{0}' requires superuser privileges", function));
      // A named file skips the flush, the session filter and the log scope. The exclusion of the
      // reading request further down still applies to it.
      files.push_back(resolveExternalFilePath(value->toString(nullptr)).string());
   } else {
      // Other sessions' records show what they ran: only a superuser may see them.
      if (!currentSession && !actsAsSuperuser())
         throwAtNode(position, makeSqlstate("42501"),
            LocalizedString(semanticAnalysisModule, "reading other sessions' log records with '{0}' requires superuser privileges", function));
      // Must come before the file list and the log position are taken, so that both include the
      // records still queued when the call is analysed.
      if (!logging::flushLogger(logging::Log::getDefaultEnqueueTimeout()))
         throw RuntimeException(makeSqlstate("58030"),
            LocalizedString(semanticAnalysisModule,
               "The norda_log table function was not able to flush the log. The execution was aborted to avoid reading an outdated log."));
      // A name reused within one second is listed at every opening; its file is read once.
      for (std::string& file : logging::getLogFiles())
         if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
      if (files.empty())
         throw RuntimeException(makeSqlstate("02000"),
            LocalizedString(semanticAnalysisModule, "There are no persisted JSON log files available for use with `norda_log()`."));
      sessionFilter = currentSession;
      // nth_query needs the scope even with last_log_scope => false, because the scope holds the
      // request ids it picks from.
      if (lastLogScope || nthQuery) {
         logScope = session.getLogScope();
         if (!logScope) refuse(LocalizedString(semanticAnalysisModule, "'{0}' needs a 'beginlogscope' before using 'last_log_scope'", function));
         logging::LogPosition now = logging::getLogPosition();
         auto first = std::find(files.begin(), files.end(), logScope->position.path);
         // Two cases leave nothing to read: the log has not moved since the scope began, or the
         // scope's file is no longer listed. The empty list is turned into a table without rows
         // below, not into an error.
         if ((now.path == logScope->position.path && now.offset == logScope->position.offset) || first == files.end()) {
            files.clear();
         } else {
            // With files a, b, c and a scope that began in b at offset 500, a is dropped, b is
            // read from 500 and c from 0. This relies on the list being in the order the files
            // were written.
            files.erase(files.begin(), first);
            firstOffset = logScope->position.offset;
         }
      }
   }

   // The request whose records nth_query picks, checked before anything is built.
   int64_t pickedRequest = -1;
   // logScope cannot be null here: nth_query excludes filename, and the other branch has refused a
   // missing scope.
   if (nthQuery) {
      // Widened to 64 bits before the negation, as the smallest 32-bit integer has no positive
      // counterpart in 32 bits.
      const int64_t n = *nthQuery;
      // How many tracked queries the position needs. Zero and up count from 0, negatives from -1,
      // so 0 and -1 both need one query, while 2 and -3 both need three.
      const int64_t count = n < 0 ? -n : n + 1;
      // The scope's count can run past the number of ids it keeps, so it is capped at width. With
      // three tracked, n = 2 needs three and passes, while n = 3 needs four and is refused.
      const int64_t tracked = static_cast<int64_t>(std::min<uint64_t>(logScope->count, SessionLogScope::width));
      // Tested first because such a position could not be met however many queries were run; the
      // next check covers those that merely lack enough queries so far.
      if (count > static_cast<int64_t>(SessionLogScope::width))
         refuse(LocalizedString(semanticAnalysisModule, "Requested more queries than we individually track ({0}, requested position {1})",
            std::to_string(tracked), std::to_string(count)));
      if (tracked < count)
         refuse(LocalizedString(semanticAnalysisModule, "Not enough queries were logged in this session previously ({0}, requested position {1})",
            std::to_string(tracked), std::to_string(n)));
      pickedRequest = logScope->getRequestId(*nthQuery);
   }

   // The sources: one scan of one json column per file, in file order.
   const Type lineType(TypeTag::JSON, false);
   std::unique_ptr<algebra::Operator> source;
   // Points to the JSON column that source produces, which owns it. Moving source into another
   // operator moves the owning pointer and not the IU, so line stays valid.
   const algebra::IU* line = nullptr;
   // A table of no rows with the same single JSON column lets the filter and the column extraction
   // be built as for real files.
   if (files.empty()) {
      std::vector<std::unique_ptr<algebra::IU>> output;
      output.push_back(std::make_unique<algebra::IU>(lineType));
      line = output.back().get();
      source = std::make_unique<algebra::TableConstruction>(std::move(output), std::vector<algebra::TableConstruction::Row>{});
   } else {
      const ExternalFormatLogic& json = ExternalFormatLogic::forFormat(ExternalFormat::Json);
      ExternalFormatLogic::ParsedOptions parsed = json.parseOptions(false, nullptr, nullptr);
      std::vector<std::unique_ptr<algebra::Operator>> scans;
      std::vector<std::vector<const algebra::IU*>> scanColumns;
      for (size_t i = 0; i < files.size(); ++i) {
         std::vector<algebra::ValueColumn> values;
         values.push_back({nullptr, "json", lineType});
         json.checkSchema(nullptr, {{"json", lineType}}, parsed.options);
         auto file = std::make_unique<algebra::FileSource>(files[i], true, static_cast<int64_t>(i == 0 ? firstOffset : 0));
         std::unique_ptr<algebra::ExternalFormatScan> scan =
            json.createScan(function, std::move(file), std::move(values), parsed.options, ExternalTableStatistics(), {});
         // The IU is taken before the scan is moved into the list; the union needs these columns,
         // one list per scan.
         scanColumns.push_back({scan->getValues()[0].iu.get()});
         scans.push_back(std::move(scan));
      }
      if (scans.size() == 1) {
         line = scanColumns[0][0];
         source = std::move(scans[0]);
      } else {
         auto all = std::make_unique<algebra::SetOperation::UnionAll>(std::move(scans), scanColumns, std::vector<const Collator*>{nullptr});
         // The union has output IUs of its own, so everything above it must read those and not the
         // columns of a single scan.
         line = all->getIUs()[0].get();
         source = std::move(all);
      }
   }

   // The row filter.
   std::vector<std::unique_ptr<algebra::Expression>> predicates;
   // Equality on session and request already picks one request, so the exclusions are not needed.
   // The session test is added whatever current_session says, as request ids are paired with a
   // session.
   if (nthQuery) {
      predicates.push_back(buildLogFieldComparison(*line, "sess", std::to_string(sessionId), true));
      predicates.push_back(buildLogFieldComparison(*line, "req", std::to_string(pickedRequest), true));
   } else {
      if (sessionFilter) predicates.push_back(buildLogFieldComparison(*line, "sess", std::to_string(sessionId), true));
      // Leaves out the request that began the scope, whose own records may lie behind the start
      // offset.
      if (logScope && logScope->startRequestId != -1) predicates.push_back(buildRequestExclusion(*line, sessionId, logScope->startRequestId));
      if (requestId != -1) predicates.push_back(buildRequestExclusion(*line, sessionId, requestId));
   }
   // A single predicate is used directly and two or more are joined with AND. With none, as for a
   // named file read outside a request, source stays unfiltered.
   if (predicates.size() == 1) {
      source = std::make_unique<algebra::Select>(std::move(source), std::move(predicates[0]));
   } else if (!predicates.empty()) {
      CollateInfo collation;
      // Sized before predicates is moved into the call below.
      std::vector<CollateInfo> collations(predicates.size());
      source = std::make_unique<algebra::Select>(std::move(source),
         makeNaryFunction(std::move(predicates), std::move(collations), algebra::FunctionDescriptor::andFunction, "'and' requires boolean arguments",
            collation));
   }

   // One column per log key.
   std::vector<algebra::Map::Column> values;
   for (const LogColumn& column : logColumns) {
      const bool json = column.type == TypeTag::JSON;
      CollateInfo collation;
      std::unique_ptr<algebra::Expression> value;
      makeBinaryFunction(value, std::make_unique<algebra::IURef>(line), CollateInfo(), makeTextConstant(column.key), CollateInfo(),
         algebra::FunctionDescriptor::find(json ? "traverse" : "traversederef")->id,
         "'->' requires a structured data type", collation);
      if (!json && column.type != TypeTag::Varchar) {
         // The target takes over the nullability of the extracted text, so a missing key can still
         // show as NULL.
         Type target = Type(column.type, false).withNullable(value->getType().isNullable());
         if (!codegen::CastRules::findCast(value->getType(), target)) refuse(LocalizedString(semanticAnalysisModule, "norda_log column cast not possible"));
         value = std::make_unique<algebra::Cast>(std::move(value), target, algebra::Cast::Mode::Trap);
      }
      // Follows the cast, because the IU must carry the final type of the value.
      auto iu = std::make_unique<algebra::IU>(value->getType());
      Scope::ColumnEntry entry;
      entry.name = column.key;
      entry.iu = iu.get();
      entry.origin = ColumnReference::none();
      columns.push_back(std::move(entry));
      values.push_back({std::move(iu), std::move(value)});
   }
   return std::make_unique<algebra::Map>(std::move(source), std::move(values));
}

}
