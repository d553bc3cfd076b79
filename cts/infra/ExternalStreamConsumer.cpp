// The catalog's side of a scan of an external stream: every operation latches the stream shared in
// the consumer's transaction and calls the stream's own. Installed for the run time at start-up.
#include "cts/infra/ExternalStream.hpp"
#include "cts/infra/Schema.hpp"
#include "rts/external/ExternalStreamAccess.hpp"
#include "rts/transaction/Transaction.hpp"

#include <memory>
#include <string>

namespace norda {

namespace {

class CatalogStreamAccess final : public ExternalStreamAccess {
   public:
   CatalogStreamAccess(Transaction& transaction, const Schema& schema, SchemaObjectId id) : transaction(transaction), schema(schema), id(id) {
      auto stream = latch();
      stream->claim();
      name = stream->name;
   }

   const char* getName() const override { return name.c_str(); }
   File* requestFile(uint64_t index) override { return latch()->requestFile(index); }
   void releaseFile(uint64_t index) override { latch()->releaseFile(index); }
   void unclaim() override { latch()->unclaim(); }

   private:
   LockedSchemaEntryRef<ExternalStream> latch() const { return schema.getLocked<ExternalStream>(transaction, id); }

   Transaction& transaction;
   const Schema& schema;
   SchemaObjectId id;
   std::string name;
};

std::unique_ptr<ExternalStreamAccess> openStream(TransactionBase& transaction, const DatabaseCatalog& catalog, uint32_t streamId) {
   return std::make_unique<CatalogStreamAccess>(static_cast<Transaction&>(transaction), static_cast<const Schema&>(catalog), streamId);
}

[[maybe_unused]] const bool installed = (ExternalStreamAccess::install(&openStream), true);

}

}
