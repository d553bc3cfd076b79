// SHOW analysed as a query: the shown values are read from the session and the server's settings
// once, here, and become the text constants of a table construction.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/ShownSettings.hpp"

#include <string>
#include <vector>

namespace norda {

// Picks the shape of the answer by the form of SHOW: All gives three columns and a row per listed
// setting, the other forms one column and one row, with name serving both as the lookup key and as
// the column's title. The columns' IUs go to the table construction that is returned, while the
// scope gets a binding with plain pointers to them; finishStatement reads that binding for the
// statement's outputs.
std::unique_ptr<algebra::TableConstruction> SemanticAnalysis::Impl::analyzeShow(const sqlparser::Node& show, Scope& scope) {
   // Either the transaction or its session may be absent, and both cases end in the 0A000 error
   // below.
   Session* session = transaction ? transaction->tryGetSession() : nullptr;
   if (!session)
      throwAtNode(show, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "SHOW needs the settings of a session."));
   // The column is named as PostgreSQL names it: the keyword forms by their parameter, and a
   // parameter PostgreSQL spells in mixed case (TimeZone) in that spelling.
   std::string name;
   switch (show.variant()) {
      case astql::ShowStatement::Variable: name = shownColumnName(ASTHelper::getText(show.child(astql::ShowStatement::arg))); break;
      case astql::ShowStatement::TimeZone: name = "TimeZone"; break;
      case astql::ShowStatement::TransactionIsolation: name = "transaction_isolation"; break;
      case astql::ShowStatement::SessionAuthorization: name = "session_authorization"; break;
      case astql::ShowStatement::All: break;
      default: ASTHelper::throwInvalidAST();
   }
   std::vector<std::string> columns;
   std::vector<algebra::TableConstruction::Row> rows;
   // The number of texts must match the entries of columns, as nothing here checks it.
   auto addRow = [&rows](std::vector<std::string> texts) {
      algebra::TableConstruction::Row row;
      for (std::string& text : texts) row.push_back(algebra::Const::createString(std::move(text)));
      rows.push_back(std::move(row));
   };
   if (show.variant() == astql::ShowStatement::All) {
      columns = {"name", "setting", "description"};
      for (ParameterListing& listed : listShownSettings(*session))
         addRow({std::move(listed.name), std::move(listed.value), std::move(listed.description)});
   } else {
      std::string text;
      if (!findShownSettingText(*session, name, text))
         throwAtNode(show, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unrecognized configuration parameter '{0}'", name));
      columns = {name};
      addRow({std::move(text)});
   }
   std::vector<std::unique_ptr<algebra::IU>> output;
   Scope::Binding binding;
   // Moving the output vector later leaves each IU where it is, so the pointers in the binding
   // stay valid. The type is not nullable because each value is a string constant.
   for (std::string& column : columns) {
      output.push_back(std::make_unique<algebra::IU>(Type(TypeTag::Varchar, false)));
      binding.columns.push_back({std::move(column), output.back().get(), {}, ColumnReference::none(), false});
   }
   // The values are now part of the plan, so running the same plan again would show them even
   // after a setting has changed.
   statementContext->analysedPerRun = true;
   auto construction = std::make_unique<algebra::TableConstruction>(std::move(output), std::move(rows));
   scope.addBinding(std::move(binding));
   return construction;
}

}
