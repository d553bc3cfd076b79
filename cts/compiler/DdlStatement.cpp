// DDL execution: the record is built, read back and only the read-back statement is applied, so
// that live execution and replay run the same code on the same input.
#include "cts/compiler/DdlStatement.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

std::string DdlStatement::toDdlRecord(Transaction& transaction) {
   DdlRecordContext context{transaction};
   LeanStringStream<1024> text;
   JSONDocWriter writer(text, JSONWriter::AllowOverride::Yes, JSONWriter::Style::Pretty);
   json::IO mapping(writer, &context, 0);
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::Pretty);
   writer.objectEntry("operation");
   mapping.writeEnum(enumMapperOf(DdlOperation{}), static_cast<int32_t>(getDdlOperation()));
   io(mapping);
   writer.endObject(state);
   return text.str();
}

void DdlStatement::readDdlRecord(const JSONNode& root, DdlRecordContext& context) {
   JSONNode* cursor = const_cast<JSONNode*>(&root);
   json::IO mapping(&cursor, &context, true);
   mapping.expectObject();
   mapping.enterObject();
   io(mapping);
   mapping.leaveObject();
}

uint64_t DdlStatement::execute(TransactionBase& base, ExecutionInputInfo&) {
   auto* transaction = dynamic_cast<Transaction*>(&base);
   if (!transaction)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("cts/compiler/DdlStatement", "DDL statements run in a database transaction"));
   std::string record = toDdlRecord(*transaction);
   const Schema* target = getTargetCatalog();
   // Refused before the catalog changes: once it has, the record must reach the log.
   if (target) transaction->checkDDLRecordFits(*target, record);
   try {
      std::unique_ptr<JSONNode> root = JSONReader::parse(record);
      std::unique_ptr<DdlStatement> fresh = makeEmpty();
      DdlRecordContext context{*transaction};
      fresh->readDdlRecord(*root, context);
      fresh->apply(*transaction);
   } catch (const JSONException&) {
      RuntimeException::throwMalformedDDLRecord();
   }
   if (target) transaction->logAndCommitDDLRecord(*target, record);
   return 0;
}

}
