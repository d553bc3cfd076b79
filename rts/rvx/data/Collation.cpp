/*
 * Turns collation names into comparison objects that stay valid for the process, and supplies the
 * binary one itself. That one is answered without a lock, while other names go through a
 * mutex-guarded map that the installed finder fills on first use. The finder must therefore be
 * installed before such a name is first resolved, or the lookup throws.
 */
#include "rts/rvx/data/Collation.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/TypedValue.hpp"

#include <cstring>
#include <map>
#include <mutex>

namespace norda::rvx {

namespace {

// Bytes, or unsigned 16-bit units for UTF-16 text; the shorter of two equal prefixes first.
class BinaryCollation final : public collation {
   public:
   uint32_t hash(const typed_value& value) const override {
      if (!value.data) throw RVX_InvalidArgument(40652, "BinaryCollation::hash: Null argument");
      return lookup2_hash(value.data, static_cast<uint32_t>(value.length), 0xDEADBEEFu);
   }
   int32_t compare(const typed_value& a, const typed_value& b) const override {
      if (!a.data || !b.data) throw RVX_InvalidArgument(40030, "BinaryCollation::compare: Null argument");
      // The unit follows a's type alone. It matters on little-endian bytes: 0x0100 is stored as 00
      // 01 and 0x00FF as FF 00, so comparing single bytes would reverse their order.
      uint64_t unit = a.type && a.type->width == 2 ? 2 : 1;
      uint64_t common = std::min(a.length, b.length) / unit;
      for (uint64_t i = 0; i < common; ++i) {
         uint32_t x = 0, y = 0;
         std::memcpy(&x, a.data + i * unit, unit);
         std::memcpy(&y, b.data + i * unit, unit);
         if (x != y) return x < y ? -1 : 1;
      }
      if (a.length == b.length) return 0;
      return a.length < b.length ? -1 : 1;
   }
};

// The collations made by the finder, by name; names come from files, so the map is ordered and holds
// only names the finder knows.
struct Found {
   std::mutex mutex;
   collation::Finder finder = nullptr;
   std::map<std::u16string, std::unique_ptr<collation>> collations;
};

Found& found() {
   static Found instance;
   return instance;
}

}

collation::~collation() = default;

const collation* collation::resolve(const std::u16string& name) {
   static const BinaryCollation binary;
   if (name == u"binary") return &binary;
   Found& known = found();
   std::lock_guard<std::mutex> guard(known.mutex);
   auto entry = known.collations.find(name);
   if (entry != known.collations.end()) return entry->second.get();
   // The finder runs with the mutex held, so it must not call setFinder or resolve a non-binary
   // name: the mutex is not recursive.
   if (known.finder)
      if (std::unique_ptr<collation> made = known.finder(name)) return known.collations.emplace(name, std::move(made)).first->second.get();
   throw RVX_RangeError(40662, "collation::resolve: Unknown collation");
}

// Collations already made stay in the map; a new finder is asked just for names not yet there.
void collation::setFinder(Finder finder) {
   Found& known = found();
   std::lock_guard<std::mutex> guard(known.mutex);
   known.finder = finder;
}

}
