/*
 * Provides collations named by locale on top of the runtime's own string hashing and comparison.
 * Once registerLocaleCollations has installed the finder, findLocaleCollation turns a name into a
 * Collator and wraps it in a LocaleCollation. Its hash and compare both read values through
 * textOf, so the runtime gets UTF-8 whichever width the type has.
 */
#include "rts/rvx/scan/LocaleCollations.hpp"

#include "rts/runtime/locale/UnicodeCasing.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/rvx/data/Collation.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/types/RuntimeString.hpp"

#include <limits>
#include <mutex>
#include <string>

namespace norda::rvx {

namespace {

// UTF-8 text as it is, UTF-16 text (a type of width 2) in UTF-8.
class LocaleCollation final : public collation {
   public:
   explicit LocaleCollation(const Collator* collator) : collator(collator) {}

   uint32_t hash(const typed_value& value) const override {
      if (!value.data) throw RVX_InvalidArgument(40652, "LocaleCollation::hash: Null argument");
      std::string scratch;
      const uint64_t hashed = StringRuntime::hashStringWithCollation(textOf(value, scratch), 0, collator);
      // Folds the upper half into the lower so that both count: 0x0000000100000002 becomes 3.
      return static_cast<uint32_t>(hashed ^ (hashed >> 32));
   }
   int32_t compare(const typed_value& a, const typed_value& b) const override {
      if (!a.data || !b.data) throw RVX_InvalidArgument(40030, "LocaleCollation::compare: Null argument");
      // Each side needs its own scratch, since both views must stay valid during the comparison.
      std::string left, right;
      return StringRuntime::cmpStringWithCollation(textOf(a, left), textOf(b, right), collator);
   }

   private:
   // The result owns nothing: it points into the value or into scratch, and both must outlive it.
   static RuntimeString textOf(const typed_value& value, std::string& scratch) {
      const char* bytes = reinterpret_cast<const char*>(value.data);
      uint64_t length = value.length;
      if (value.type && value.type->width == 2) {
         scratch = toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(value.data), value.length / 2));
         bytes = scratch.data();
         length = scratch.size();
      }
      if (length > std::numeric_limits<uint32_t>::max()) throw RVX_InvalidArgument(40652, "LocaleCollation: Text too long");
      return RuntimeString::view(bytes, static_cast<uint32_t>(length));
   }

   // Not owned, so it must outlive this object.
   const Collator* collator;
};

std::unique_ptr<collation> findLocaleCollation(const std::u16string& name) {
   std::string locale;
   for (char16_t unit : name) {
      // Locale names are ASCII; any other name has no locale collation.
      if (unit > 0x7F) return nullptr;
      locale += static_cast<char>(unit);
   }
   const Collator* collator = findCollator(locale);
   if (!collator) return nullptr;
   return std::make_unique<LocaleCollation>(collator);
}

}

void registerLocaleCollations() {
   static std::once_flag once;
   // Repeated or concurrent calls install the finder once.
   std::call_once(once, [] { collation::setFinder(&findLocaleCollation); });
}

}
