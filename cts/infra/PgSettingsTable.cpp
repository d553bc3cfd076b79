// The settings listing pg_settings: the session's PostgreSQL-compatible parameters as SHOW ALL lists them, with
// their values and descriptions.
#include "rts/types/Type.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <vector>

namespace norda {

namespace {

using namespace virtualtable;

// Turns the session's parameter listing into rows: produce asks the session for its parameters at
// each scan and starts one row per entry. Name, value and description come from that entry, and
// the other columns are NULL. The enum holds positions in the name list of describeColumns, so a
// column inserted there shifts the numbers here as well. ColumnCount follows Sourceline and is
// therefore 16, the length of that list.
enum SettingsColumn : uint32_t { Name, Setting, ExtraDesc = 5, Enumvals = 11, Sourceline = 15, ColumnCount };

class PgSettings final : public VirtualTableBase {
   public:
   PgSettings() : VirtualTableBase("pg_settings", 8016, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"name", "setting", "unit", "category", "short_desc", "extra_desc", "context", "vartype", "source", "min_val", "max_val",
         "enumvals", "boot_val", "reset_val", "sourcefile", "sourceline"};
      types.assign(names.size(), Type(TypeTag::Varchar, true));
      // The array type of an element has the tag one above the element's, so this makes enumvals a
      // text array. It must follow the assign, which sets each column to plain text.
      types[Enumvals] = Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), true);
      types[Sourceline] = Type(TypeTag::Integer, true);
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema&, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      for (const ParameterListing& parameter : transaction.getSession().showAllParameters()) {
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case Name: writeNullableText(rows, parameter.name); break;
               case Setting: writeNullableText(rows, parameter.value); break;
               case ExtraDesc: writeNullableText(rows, parameter.description); break;
               default:
                  // Known columns without a source become NULL, while a number from 16 up adds no
                  // value to the row.
                  if (column < ColumnCount) writeNull(rows);
                  break;
            }
         }
      }
   }
};

const PgSettings settingsInstance;

}

}
