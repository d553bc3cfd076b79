// EXPLAIN: its options, the listing of a statement's result columns and parameters, the plan
// printed at analysis time as rows of text, and the operator that runs a plan under EXPLAIN ANALYZE.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/operator/ExplainAnalyze.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

namespace {

// Answers EXPLAIN by analysing the explained statement on its own, taking over its context, and
// then following one of three ways. The schema option lists result columns and parameters as
// constant rows; analyze puts the optimized plan under an operator that runs it; otherwise the
// plan is optimized and printed during analysis, and the text becomes a constant table, so the
// returned tree no longer contains the plan. The flags gathered here choose the way, and most
// combinations are checked inside the chosen branch. In each way the scope ends up holding just
// the columns of the EXPLAIN's own output.
struct ExplainOptions {
   bool analyze = false;
   bool verbose = false;
   bool terse = false;
   bool costs = false;
   bool schema = false;
   bool optimizersteps = false;
};

// The rule above and below the name of each optimizer step.
constexpr std::string_view stepRule = "-----------------------------------------------";

// The columns of the listing of result columns and parameters, in order.
constexpr const char* schemaColumnNames[] = {"name", "type", "typeid", "typemod", "typelen", "collate", "position", "input"};

// The false in these three helpers is the nullable flag: cells of the listing and plan lines are
// constants that are never NULL.
Type notNullText() { return Type(TypeTag::Varchar, false); }
Type notNullInteger() { return Type(TypeTag::Integer, false); }
Type notNullBool() { return Type(TypeTag::Bool, false); }

// The SQL text of the type with its modifiers and " not null" when it is not nullable.
std::string typeText(Type type) {
   std::ostringstream text;
   type.format(text, true, true);
   return text.str();
}

// One row of the listing: the name, the four type cells, the collation, the position and whether it is a parameter.
algebra::TableConstruction::Row schemaRow(std::string name, Type type, std::string collation, int64_t position, bool input) {
   Type::PGType pg = type.getPGType();
   // The cells must follow the order of schemaColumnNames and of the type list in analyzeExplain;
   // all three have eight entries and nothing ties them together but position.
   algebra::TableConstruction::Row row;
   row.push_back(algebra::Const::createString(std::move(name)));
   row.push_back(algebra::Const::createString(typeText(type)));
   row.push_back(algebra::Const::createInt(static_cast<int64_t>(pg.oid), notNullInteger()));
   row.push_back(algebra::Const::createInt(pg.modifier, notNullInteger()));
   row.push_back(algebra::Const::createInt(pg.size, notNullInteger()));
   row.push_back(algebra::Const::createString(std::move(collation)));
   row.push_back(algebra::Const::createInt(position, notNullInteger()));
   row.push_back(algebra::Const::createBool(input));
   return row;
}

// A table of one text column "plan" with one row per line of the text; a final line feed starts no row.
std::unique_ptr<algebra::TableConstruction> linesTable(std::string_view text, Scope& scope) {
   std::vector<algebra::TableConstruction::Row> rows;
   // The text "a\n\nb\n" gives the three rows "a", "" and "b"; an empty text gives a table without
   // rows.
   while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      algebra::TableConstruction::Row row;
      // Copies the line, because the view points into the caller's stream, which is gone once the
      // analysis returns.
      row.push_back(algebra::Const::createString(std::string(line)));
      rows.push_back(std::move(row));
      // A last line without a line feed must end the loop here: npos + 1 wraps to 0, so nothing
      // would be removed and the loop would not advance.
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
   }
   std::vector<std::unique_ptr<algebra::IU>> output;
   output.push_back(std::make_unique<algebra::IU>(notNullText()));
   Scope::Binding binding;
   // The scope keeps a raw pointer to the IU. It stays valid when output moves into the table, as
   // only the owning pointer moves, and it lives as long as that operator.
   binding.columns.push_back(Scope::ColumnEntry{"plan", output.back().get(), {}, {}, false});
   scope.addBinding(std::move(binding));
   return std::make_unique<algebra::TableConstruction>(std::move(output), std::move(rows));
}

}

// Returns the root operator whose IUs are bound in scope. statementContext is replaced part way
// through, so a reference into the old context must not be held across the nested analysis.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeExplain(const sqlparser::Node& explain, Scope& scope) {
   ExplainOptions options;
   switch (explain.variant()) {
      case astql::Explain::Analyze: options.analyze = true; break;
      case astql::Explain::AnalyzeVerbose: options.analyze = options.verbose = true; break;
      case astql::Explain::Verbose: options.verbose = true; break;
      case astql::Explain::Options: {
         ASTHelper::ListIterator iterator;
         // A repeated option overwrites its flag, so the last one counts: (costs true, costs
         // false) leaves costs off.
         for (ASTHelper::listBegin(iterator, explain.child(astql::Explain::options)); iterator.entry; ASTHelper::listNext(iterator)) {
            const sqlparser::Node* option = ASTHelper::listValue(iterator);
            if (!option || !option->is(astql::GenericOption::kind)) ASTHelper::throwInvalidAST();
            std::string name = ASTHelper::getText(option->child(astql::GenericOption::name));
            const sqlparser::Node* value = option->child(astql::GenericOption::value);
            bool* flag = name == "terse"            ? &options.terse
               : name == "costs"                    ? &options.costs
               : name == "schema"                   ? &options.schema
               : name == "verbose"                  ? &options.verbose
               : name == "analyze"                  ? &options.analyze
               : name == "optimizersteps"           ? &options.optimizersteps
                                                    : nullptr;
            // Three outcomes: a flag is set, a recognised but unsupported name fails with 0A000,
            // and an unknown name is a syntax error at the option itself.
            if (flag) {
               *flag = ASTHelper::getBooleanOption(value);
            } else if (name == "timing" || name == "format" || name == "buffers") {
               throw RuntimeException(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "unsupported explain option"));
            } else {
               throwAtNode(*option, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unknown explain option '{0}'", name));
            }
         }
         break;
      }
      // A plain EXPLAIN leaves all flags false and ends in the Overview printout.
      default: break;
   }
   // Holds for all three ways, so it is tested before the query is analysed.
   if (options.verbose && options.terse)
      throwAtNode(explain, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "Unsupported combination of EXPLAIN flags"));
   // Must not return: its callers carry on as if the combination were acceptable.
   auto unsupportedCombination = [&] {
      throwAtNode(explain, makeSqlstate("0A000"),
         LocalizedString(semanticAnalysisModule, "The specified combination of EXPLAIN flags is not supported."));
   };

   const sqlparser::Node* query = explain.child(astql::Explain::query);
   if (!query) ASTHelper::throwInvalidAST();
   // Saved now because the context that holds it is replaced below.
   uint8_t explainKind = statementContext->statementKind;
   // The explained statement is analysed as a statement of its own; its context becomes this statement's.
   const sqlparser::Node* outerStatement = statement;
   AnalyzedStatement analyzed = analyzeStatement(*query);
   statement = outerStatement;
   if (!analyzed.plan)
      throwAtNode(explain, makeSqlstate("0A000"),
         LocalizedString(semanticAnalysisModule, "EXPLAIN cannot be used for this particular statement."));
   statementContext = std::move(analyzed.context);
   // An explained DELETE with RETURNING has set this to 1 for itself; that must not carry over to
   // the EXPLAIN.
   statementContext->producesRows = 0;
   statementContext->statementKind = explainKind;
   // The explained statement's parameters are the EXPLAIN's; bound values leave their types with the
   // analyser, not in the context.
   if (!parameterValues) parameterTypes = statementContext->parameterTypes;
   std::unique_ptr<algebra::ExecutionTarget> plan = std::move(analyzed.plan);

   if (options.schema) {
      if (options.costs || options.terse || options.optimizersteps || options.analyze || options.verbose) unsupportedCombination();
      // The listing runs no COPY, so the client must not be told to send or expect its data.
      statementContext->copyFromStdin = statementContext->copyToStdout = false;
      std::vector<algebra::TableConstruction::Row> rows;
      const auto& outputs = plan->getOutputs();
      // Stops at the shorter of names and outputs. The plan is not optimized here, since only the
      // types of its outputs are read.
      for (size_t j = 0; j < statementContext->resultColumnNames.size() && j < outputs.size(); ++j) {
         std::string collation = j < statementContext->resultColumnCollations.size() ? statementContext->resultColumnCollations[j].collation : "";
         rows.push_back(schemaRow(statementContext->resultColumnNames[j], outputs[j]->getType(), std::move(collation), static_cast<int64_t>(j), false));
      }
      // Positions start at 0 again for the parameters. Two columns and one parameter give
      // positions 0, 1 and 0, told apart by the input cell.
      for (size_t k = 0; k < parameterTypes.size(); ++k) rows.push_back(schemaRow("?", parameterTypes[k], "", static_cast<int64_t>(k), true));
      std::vector<std::unique_ptr<algebra::IU>> output;
      for (Type type : {notNullText(), notNullText(), notNullInteger(), notNullInteger(), notNullInteger(), notNullText(), notNullInteger(), notNullBool()})
         output.push_back(std::make_unique<algebra::IU>(type));
      Scope::Binding binding;
      for (size_t i = 0; i < output.size(); ++i) binding.columns.push_back(Scope::ColumnEntry{schemaColumnNames[i], output[i].get(), {}, {}, false});
      scope.clearBindings();
      scope.addBinding(std::move(binding));
      // The plan is dropped on return; the rows hold copies of names and types and do not refer to
      // it.
      return std::make_unique<algebra::TableConstruction>(std::move(output), std::move(rows));
   }
   scope.clearBindings();
   // Without analyze the COPY is not run, so its stream flags are cleared. With analyze they are
   // kept for the test below.
   if (!options.analyze) statementContext->copyFromStdin = statementContext->copyToStdout = false;

   if (options.analyze) {
      if (options.costs || options.optimizersteps) unsupportedCombination();
      // Also catches analyze with terse, because terse and verbose together were refused earlier.
      if (!options.verbose)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "EXPLAIN ANALYZE without VERBOSE not implemented yet"));
      // Its rows are the plan's: the client's stream cannot carry a COPY's data beside them.
      if (statementContext->copyFromStdin || statementContext->copyToStdout)
         throwAtNode(explain, makeSqlstate("0A000"),
            LocalizedString(semanticAnalysisModule, "EXPLAIN cannot be used for this particular statement."));
      // Optimized before it is wrapped, so the optimizer sees the statement's plan without the
      // ExplainAnalyze operator.
      Optimizer::optimizePlan(plan);
      auto analyze = std::make_unique<algebra::ExplainAnalyze>(std::move(plan));
      Scope::Binding binding;
      binding.columns.push_back(Scope::ColumnEntry{"plan", analyze->getPlanIU(), {}, {}, false});
      scope.addBinding(std::move(binding));
      return analyze;
   }

   // The first match decides: (verbose, costs) prints as Verbose and costs has no further effect.
   auto mode = options.verbose ? algebra::PlanWriter::Verbosity::Verbose
      : options.terse          ? algebra::PlanWriter::Verbosity::Terse
      : options.costs          ? algebra::PlanWriter::Verbosity::Detailed
                               : algebra::PlanWriter::Verbosity::Overview;
   LeanStringStream<1024> text;
   if (!options.optimizersteps) {
      Optimizer::optimizePlan(plan);
      algebra::writePlan(text, *plan, transaction, mode);
   } else if (!options.verbose && !options.terse) {
      // Printed inside the callback, while the tree is still in the state of that step; later
      // steps go on to change it.
      Optimizer::optimizePlanWithStepCallback(plan, [&](const char* step, algebra::Operator* root) {
         text << '\n' << stepRule << '\n' << "Step " << step << '\n' << stepRule << "\n\n";
         algebra::writePlan(text, *root, transaction, mode);
         text << '\n';
      });
   } else {
      // In the verbose and terse modes the steps form one JSON object whose "optimizersteps" array
      // holds a name and a plan for each step.
      JSONWriter writer(text, JSONWriter::AllowOverride::Yes, JSONWriter::Style::SingleLine);
      JSONWriter::State document = writer.beginObject(JSONWriter::Style::SingleLine);
      writer.objectEntry("optimizersteps");
      JSONWriter::State steps = writer.beginArray(JSONWriter::Style::SingleLine);
      Optimizer::optimizePlanWithStepCallback(plan, [&](const char* step, algebra::Operator* root) {
         // The plan goes to a stream of its own, since the writer is in the middle of its output
         // to text.
         LeanStringStream<1024> printed;
         algebra::writePlan(printed, *root, transaction, mode);
         std::string_view json = printed.view();
         // Drops the final line feed, so that the embedded plan does not break the line inside the
         // surrounding object.
         if (!json.empty() && json.back() == '\n') json.remove_suffix(1);
         // Terse keeps a step on one line; verbose spreads it over several, which linesTable then
         // turns into several rows.
         JSONWriter::State entry = writer.beginObject(options.terse ? JSONWriter::Style::SingleLine : JSONWriter::Style::Pretty);
         writer.objectEntry("name");
         writer.stringValue(step);
         writer.objectEntry("plan");
         writer.jsonValue(json.data(), json.size());
         writer.endObject(entry);
      });
      writer.endArray(steps);
      writer.endObject(document);
   }
   return linesTable(text.view(), scope);
}

}
