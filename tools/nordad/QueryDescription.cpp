// Row descriptions of query statements and the limit on their result columns.
#include "tools/nordad/QueryDescription.hpp"

#include "cts/compiler/QueryInterfaceStatement.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/statement/ExecuteStatement.hpp"

namespace server {

// Finds the statement behind an EXECUTE, before a run and after it, and turns a query's result
// description into the fields a client is sent. Before a run, executionTargetOf follows the names
// through the session's prepared statements, and describedQueryOf narrows its answer to statements
// that deliver rows. After a run, executedStatementOf follows what each EXECUTE recorded as
// executed and needs no session. The lookup before a run turns a RuntimeException into null, while
// executedStatementOf and checkResultColumnCount throw their own.
const norda::Statement* executionTargetOf(const norda::Statement* statement, norda::Session& session) {
   try {
      // lookUp refuses a chain of EXECUTEs that loops.
      while (auto* execute = dynamic_cast<const norda::ExecuteStatement*>(statement)) {
         // A bound statement ends the walk at once: neither the name nor the parameter count
         // matters then.
         if (execute->getBound()) return execute->getBound();
         norda::PreparedStatement& prepared = norda::ExecuteStatement::lookUp(execute->getName(), session);
         // The EXECUTE itself reports a missing statement or wrong values when it runs.
         if (prepared.getParameterCount() != execute->getParameterCount()) return nullptr;
         // The next round tests this statement in turn. A null pointer ends the loop too, since
         // dynamic_cast of null gives null.
         statement = prepared.statement.get();
      }
   } catch (const norda::RuntimeException&) {
      return nullptr;
   }
   return statement;
}

const norda::QueryInterfaceStatement* describedQueryOf(const norda::Statement* statement, norda::Session& session) {
   return dynamic_cast<const norda::QueryInterfaceStatement*>(executionTargetOf(statement, session));
}

const norda::Statement& executedStatementOf(const norda::Statement& statement) {
   const auto* execute = dynamic_cast<const norda::ExecuteStatement*>(&statement);
   if (!execute) return statement;
   // Tested at each level of the recursion, so the message names the EXECUTE that ran nothing,
   // which may be an inner one.
   if (!execute->getExecuted())
      throw norda::RuntimeException(norda::makeSqlstate("26000"), norda::LocalizedString("tools/nordad/ClientConnection",
         "prepared statement '{0}' does not exist", execute->getName()));
   // A prepared EXECUTE has run its own statement in turn.
   return executedStatementOf(*execute->getExecuted());
}

std::vector<RowDescriptionField> rowDescriptionOf(const norda::QueryInterfaceStatement& statement) {
   const auto& description = statement.getResultDescription();
   std::vector<RowDescriptionField> fields;
   fields.reserve(description.columnNames.size());
   for (size_t i = 0; i < description.columnNames.size(); ++i) {
      RowDescriptionField field;
      field.name = description.columnNames[i];
      // The references may be fewer than the names, hence the index test first. A column without a
      // source keeps the field's initial table and column.
      if (i < description.columnReferences.size() && description.columnReferences[i].hasSource()) {
         const norda::ColumnReference& reference = description.columnReferences[i];
         field.tableOid = reference.useRelationId ? static_cast<uint32_t>(reference.relationId) : reference.tableOid;
         // PostgreSQL numbers a table's columns from 1, so index 0 is sent as 1.
         field.columnAttribute = static_cast<int16_t>(reference.columnIndex + 1);
      }
      norda::Type::PGType type = description.columnTypes[i].getPGType();
      field.typeOid = type.oid;
      field.typeSize = type.size;
      field.typeModifier = type.modifier;
      fields.push_back(std::move(field));
   }
   return fields;
}

size_t checkResultColumnCount(const norda::Statement* statement) {
   auto* query = dynamic_cast<const norda::QueryInterfaceStatement*>(statement);
   if (!query) return 0;
   size_t count = query->getResultDescription().columnNames.size();
   // The protocol counts the columns of a row in 16 bits: 65,535 still fits, 65,536 would wrap to
   // 0.
   if (count >= 65536)
      throw norda::RuntimeException(norda::makeSqlstate("54011"),
         norda::LocalizedString("tools/nordad/Query", "The query returns too many columns."));
   return count;
}

}
