// COPY statements: COPY FROM a file or the client's stream becomes an insert into the table over
// the format's scan of the source; COPY TO a file or the client's stream becomes an export of the
// table's or the query's rows.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/ExternalFormatExport.hpp"
#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/ExternalFormatLogic.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace norda {

// Turns a parsed COPY statement into a plan: an Insert fed by a format scan, or an
// ExternalFormatExport fed by the plan of a table or query. The presence of the FROM child picks
// the direction. Either way the columns are settled before the format's options and schema are
// checked, because the check runs against that final column list. The use of the client's stream
// is kept as a flag in statementContext, set early and read again when the source or target is
// built. Errors leave as exceptions carrying an SQLSTATE, and result is assigned last.
ExperimentalFeature copyToFeature("copy_to", "Enables COPY TO statements", LocalizedString(semanticAnalysisModule, "The COPY TO statement is disabled."),
   "statement is dangerous, as it allows to write to arbitary files", 0);

namespace {

// The scans of stored tables in the plan, at any depth.
void collectTableScans(const algebra::Operator& op, std::vector<const algebra::TableScan*>& scans) {
   // The collected pointers are borrowed from the plan, so they may be used only while its
   // operators are alive. A scan is added before its operator's inputs are visited.
   if (op.getKind() == algebra::OperatorKind::TableScan) scans.push_back(static_cast<const algebra::TableScan*>(&op));
   op.enumerateInputs([&](const algebra::Operator& input) { collectTableScans(input, scans); });
}

// The option "bulk" of COPY FROM, which asks for bulk insertion whatever the table.
bool hasBulkOption(const sqlparser::Node* options) {
   bool found = false;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, options); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* option = ASTHelper::listValue(iterator);
      if (!option || !option->is(astql::CopyOption::kind)) ASTHelper::throwInvalidAST();
      const sqlparser::Node* name = option->child(astql::CopyOption::name);
      // Options of another variant or name are passed over without complaint; the same list also
      // goes to the format's parseOptions.
      if (option->variant() != astql::CopyOption::Generic || !name || ASTHelper::getText(name) != "bulk") continue;
      // A second "bulk" is an error even though it would not change the answer, so the loop runs
      // through the whole list instead of stopping at the first hit.
      if (found)
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "conflicting or redundant option '{0}'", "bulk"));
      found = true;
   }
   return found;
}

}

void SemanticAnalysis::Impl::analyzeCopy(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& copy) {
   // Both refusals come before the direction is chosen, so they hold for COPY FROM and COPY TO
   // alike.
   if (copy.child(astql::CopyStatement::oids))
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "WITH OIDS not implemented yet"));
   if (copy.child(astql::CopyStatement::program))
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "COPY ... PROGRAM not implemented yet"));
   if (copy.child(astql::CopyStatement::from))
      analyzeCopyFrom(result, copy);
   else
      analyzeCopyTo(result, copy);
   // COPY reports no result columns.
   statementContext->resultColumnNames.clear();
   statementContext->resultColumnOrigins.clear();
   statementContext->resultColumnCollations.clear();
}

// Resolves the table and checks the right to write to it, maps the input's columns to the table's,
// builds the scan over the source, and then gives the Insert one value expression per table
// column.
void SemanticAnalysis::Impl::analyzeCopyFrom(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& copy) {
   const sqlparser::Node* fileName = copy.child(astql::CopyStatement::fileName);
   const sqlparser::Node* options = copy.child(astql::CopyStatement::options);
   std::string path;
   // Without a file name the rows come from the client: path stays empty, and copyFromStdin later
   // decides both the privilege check and the kind of source.
   if (fileName)
      path = resolveFileName(*fileName);
   else
      statementContext->copyFromStdin = true;

   const sqlparser::Node* relation = copy.child(astql::CopyStatement::relation);
   if (!relation) ASTHelper::throwInvalidAST();
   QualifiedName name = ASTHelper::getQualifiedName(relation, ASTHelper::NameKind::Qualified);
   std::string rendered = name.toString();
   SchemaLookupResult found = lookupRelation(name);
   Transaction& transaction = static_cast<Transaction&>(*this->transaction);
   const Schema& schema = static_cast<const Schema&>(*found.ns.catalog);
   RuntimeQualifiedSchemaObjectId object{&schema, static_cast<SchemaObjectId>(found.entry.id), found.entry.kind};
   // Virtual tables are tested ahead of the general check to get a message of their own; past both
   // checks the entry is a stored table.
   if (found.entry.kind == SchemaEntryKind::VirtualTable)
      throwAtNode(copy, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "cannot modify system table {0}", rendered));
   if (found.entry.kind != SchemaEntryKind::Table)
      throwAtNode(*relation, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, "{0} is not a table", rendered));
   if (!hasPrivileges(transaction, {const_cast<Schema*>(&schema), object.id, object.kind}, InsertPrivilege))
      throwAtNode(copy, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to insert into {0}", rendered));
   // Naming a file takes superuser rights on top of the INSERT privilege; rows sent by the client
   // need the INSERT privilege alone.
   if (!statementContext->copyFromStdin && !actsAsSuperuser())
      throwAtNode(copy, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "COPY requires superuser privileges"));
   statementContext->referencedObjects.insert(object);
   // The table's data is recorded under the same id as the table but with its own entry kind,
   // apart from the reference to the table itself.
   statementContext->indirectDependencies.insert({&schema, object.id, SchemaEntryKind::TableData});
   algebra::TableId tableId{&schema, object.id};

   bool eligibleForBulk = false;
   std::vector<ExternalFormatColumn> tableColumns;
   // The stored DEFAULT text of each table column, empty without one.
   std::vector<std::string> defaultTexts;
   std::map<std::string, uint32_t> columnsByName;
   {
      // The locked relation is held just for this block. Names, types and defaults are copied out,
      // so the code below does not depend on it.
      auto table = schema.getLocked<Relation>(transaction, object.id);
      eligibleForBulk = algebra::Insert::isBulkInsertEligible(*table);
      for (const Column& column : table->attributes) {
         // The size before the push is the column's index, so this line has to precede the next:
         // for a table (a, b), a maps to 0 and b to 1.
         columnsByName.emplace(column.name, static_cast<uint32_t>(tableColumns.size()));
         tableColumns.push_back({column.name, column.type});
         defaultTexts.push_back(column.defaultValue);
      }
   }

   std::vector<std::string> inputNames;
   if (const sqlparser::Node* columnList = copy.child(astql::CopyStatement::columns)) {
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, columnList); iterator.entry; ASTHelper::listNext(iterator))
         inputNames.push_back(ASTHelper::getText(ASTHelper::listValue(iterator)));
   } else {
      for (const ExternalFormatColumn& column : tableColumns) inputNames.push_back(column.name);
   }
   // Table column index -> input position.
   std::map<uint32_t, uint32_t> inputOf;
   std::vector<ExternalFormatColumn> inputColumns;
   // For a table (a, b, c) and COPY t (c, a), inputColumns becomes c, a and inputOf becomes {2: 0,
   // 0: 1}; b has no entry and is filled in further down.
   for (const std::string& inputName : inputNames) {
      auto column = columnsByName.find(inputName);
      // The test against end() guards the dereference, since an unknown name has no index to look
      // up; it is reported just below.
      bool duplicate = column != columnsByName.end() && inputOf.count(column->second);
      if (duplicate) throwAtNode(copy, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "duplicate reference to '{0}'", inputName));
      if (column == columnsByName.end())
         throwAtNode(copy, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unknown column '{0}'", inputName));
      inputOf.emplace(column->second, static_cast<uint32_t>(inputColumns.size()));
      inputColumns.push_back(tableColumns[column->second]);
   }

   // With STDIN a null pointer is passed instead of the empty path, so the format logic can tell
   // that there is no file name.
   ExternalFormat format = ExternalFormatLogic::determineFormat(options, copy.child(astql::CopyStatement::binary), fileName ? &path : nullptr,
      isRestrictedSession());
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(format);
   ExternalFormatLogic::ParsedOptions parsed = logic.parseOptions(false, options, copy.child(astql::CopyStatement::delimiter));
   // The schema is checked against the input's columns in input order, not against the table's,
   // since those are what the source delivers.
   logic.checkSchema(parsed.schemaOptions.get(), inputColumns, parsed.options);

   std::unique_ptr<algebra::ExternalFormatSource> source;
   if (statementContext->copyFromStdin)
      source = std::make_unique<algebra::StdinSource>(static_cast<uint16_t>(inputColumns.size()));
   else
      source = std::make_unique<algebra::FileSource>(path, false, 0);
   std::vector<algebra::ValueColumn> scanColumns;
   // The columns go in without an IU; the references below take theirs from the finished scan.
   for (const ExternalFormatColumn& column : inputColumns) scanColumns.push_back({nullptr, column.name, column.type});
   std::unique_ptr<algebra::ExternalFormatScan> scan =
      logic.createScan({}, std::move(source), std::move(scanColumns), parsed.options, ExternalTableStatistics(), {});

   // The scan reads every input column in its table column's type; a column left out of the input gets
   // its DEFAULT, as in INSERT, and NULL only without one.
   std::vector<std::unique_ptr<algebra::Expression>> values;
   // Values stand in table order, whatever the input's order. With COPY t (c, a) as above, a reads
   // scan value 1, b takes its default or NULL, and c reads scan value 0.
   for (uint32_t i = 0; i < tableColumns.size(); ++i) {
      auto input = inputOf.find(i);
      if (input != inputOf.end()) {
         // The IU belongs to the scan. Moving the scan's unique_ptr into the Insert later leaves
         // the object in place, so this pointer stays valid.
         values.push_back(std::make_unique<algebra::IURef>(scan->getValues()[input->second].iu.get()));
      } else if (!defaultTexts[i].empty()) {
         // An empty slot is appended first because the analysis writes its expression through a
         // reference to it.
         values.emplace_back();
         analyzeStoredExpression(values.back(), defaultTexts[i], tableColumns[i].type, copy);
      } else if (!tableColumns[i].type.isNullable()) {
         // A left-out column that has no default and is not nullable fails here, during analysis,
         // before a row is read.
         throwAtNode(copy, makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, "column '{0}' must be included in the input", tableColumns[i].name));
      } else {
         values.push_back(algebra::Const::createNull(tableColumns[i].type));
      }
   }
   // Evaluated in a statement of its own, so that a repeated option is reported even when the
   // setting already asks for bulk insertion and || would skip the call.
   bool bulk = hasBulkOption(options);
   // The setting applies just to eligible tables, while the option forces bulk insertion
   // regardless of eligibility.
   bulk = (algebra::bulkTablePopulation.get() && eligibleForBulk) || bulk;
   result = std::make_unique<algebra::Insert>(tableId, name.name, std::move(scan), std::move(values), bulk);
}

// Plans the table or query, picks the output columns from the scope it filled, and wraps the plan
// in an export. The lists visible, outputs, names and columns run in parallel, so one index means
// the same column in each.
void SemanticAnalysis::Impl::analyzeCopyTo(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& copy) {
   const sqlparser::Node* fileName = copy.child(astql::CopyStatement::fileName);
   const sqlparser::Node* options = copy.child(astql::CopyStatement::options);
   std::string path;
   if (fileName) {
      // The feature switch and the superuser check guard writing to a file and come before the
      // path is resolved; COPY TO STDOUT passes through neither.
      copyToFeature.ensureEnabled(LocalizedString());
      if (!actsAsSuperuser())
         throwAtNode(copy, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "COPY TO <file> requires superuser privileges"));
      path = resolveFileName(*fileName);
   } else {
      statementContext->copyToStdout = true;
   }

   Scope scope(Scope::Mode::Statement, nullptr);
   std::unique_ptr<algebra::Operator> plan;
   if (const sqlparser::Node* relation = copy.child(astql::CopyStatement::relation)) {
      plan = analyzeRelationReference(*relation, scope);
   } else {
      const sqlparser::Node* query = copy.child(astql::CopyStatement::query);
      if (!query) ASTHelper::throwInvalidAST();
      analyzeQuery(plan, *query, scope, {}, false);
   }
   // These pointers refer to entries held by the scope, so its bindings must not change while the
   // list is in use.
   std::vector<const Scope::ColumnEntry*> visible;
   for (const Scope::Binding& binding : scope.getBindings())
      for (const Scope::ColumnEntry& column : binding.columns)
         if (!column.hidden) visible.push_back(&column);
   // A column list of the table chooses its columns, in the list's order.
   if (const sqlparser::Node* columnList = copy.child(astql::CopyStatement::columns)) {
      std::vector<const Scope::ColumnEntry*> chosen;
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, columnList); iterator.entry; ASTHelper::listNext(iterator)) {
         std::string name = ASTHelper::getText(ASTHelper::listValue(iterator));
         // The search covers visible columns, so a hidden column is reported as unknown. If two
         // columns share a name, the first is taken.
         auto found = std::find_if(visible.begin(), visible.end(), [&](const Scope::ColumnEntry* column) { return column->name == name; });
         if (found == visible.end()) throwAtNode(copy, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unknown column '{0}'", name));
         // Entries are compared by address, which identifies a column already chosen.
         if (std::find(chosen.begin(), chosen.end(), *found) != chosen.end())
            throwAtNode(copy, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "duplicate reference to '{0}'", name));
         chosen.push_back(*found);
      }
      visible = std::move(chosen);
   }
   std::vector<const algebra::IU*> outputs;
   std::vector<std::string> names;
   std::vector<ExternalFormatColumn> columns;
   for (const Scope::ColumnEntry* column : visible) {
      outputs.push_back(column->iu);
      names.push_back(column->name);
   }
   // This may change the plan and the outputs, so the column types are read from outputs
   // afterwards; taken earlier, they could still be untyped when the format checks them.
   typeUntypedOutputsAsText(plan, outputs);
   for (size_t i = 0; i < outputs.size(); ++i) columns.push_back({names[i], outputs[i]->getType()});

   ExternalFormat format =
      ExternalFormatLogic::determineFormat(options, copy.child(astql::CopyStatement::binary), nullptr, isRestrictedSession());
   if (!algebra::ExternalFormatExport::supportsFormat(format))
      throwAtNode(copy, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "The specified COPY TO format is not supported."));
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(format);
   ExternalFormatLogic::ParsedOptions parsed = logic.parseOptions(true, options, copy.child(astql::CopyStatement::delimiter));
   logic.checkSchema(parsed.schemaOptions.get(), columns, parsed.options);

   // The engine's binary format frames a nullable column with a null mark, which a reader of the table expects
   // also while the column holds no NULL and its values are read as not nullable; a query's column that reads a
   // table column straight is marked as that column is, so that its file reads back into such a table.
   std::vector<uint32_t> nullMarked;
   if (format == ExternalFormat::NordaBinary) {
      std::vector<const algebra::TableScan*> scans;
      // Collected after the last change to the plan and before it is moved into the export.
      collectTableScans(*plan, scans);
      Transaction& transaction = static_cast<Transaction&>(*this->transaction);
      for (uint32_t i = 0; i < visible.size(); ++i) {
         const ColumnReference& origin = visible[i]->origin;
         // A column without a table column as its source has nothing to compare with, and one
         // whose IU is already nullable needs no extra mark.
         if (!origin.hasSource() || origin.useRelationId || visible[i]->iu->getType().isNullable()) continue;
         for (const algebra::TableScan* scan : scans) {
            if (scan->getRelationId() != static_cast<uint32_t>(origin.relationId)) continue;
            auto table = scan->getSchema()->getLocked<Relation>(transaction, static_cast<SchemaObjectId>(origin.relationId));
            // A matching relation id is not taken as proof: the table's oid must agree and the
            // column index must lie within its attributes, or the search goes on to the next scan.
            if (static_cast<uint32_t>(table->oid) != origin.tableOid || origin.columnIndex >= table->attributes.size()) continue;
            // The output position is recorded, not the table's column index: if the second output
            // reads a nullable table column as not nullable, 1 is added. The break after it lets
            // the first confirmed scan decide, so a position is added at most once.
            if (table->attributes[origin.columnIndex].type.isNullable()) nullMarked.push_back(i);
            break;
         }
      }
   }

   algebra::ExternalFormatExport::Target target;
   if (statementContext->copyToStdout)
      target = algebra::ExternalFormatExport::StdoutTarget{};
   else
      target = algebra::ExternalFormatExport::FileTarget{path};
   result = std::make_unique<algebra::ExternalFormatExport>(std::move(plan), outputs, std::move(target), parsed.options, std::move(names),
      std::move(nullMarked));
}

}
