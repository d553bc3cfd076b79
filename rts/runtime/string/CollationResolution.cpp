// Resolving collation names to collators: the special names, the locale records of the compiled tables, the
// strength that the insensitivity suffixes and the session's canonical equivalence choose, and the
// process-wide cache of resolved collators.
#include "infra/osdep/Thread.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/string/CollationDescription.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"
#include "rts/runtime/session/Session.hpp"

#include <atomic>
#include <deque>
#include <string>
#include <unordered_map>

namespace norda {

namespace {

bool equalIgnoringAsciiCase(std::string_view left, std::string_view right) {
   if (left.size() != right.size()) return false;
   auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
   for (size_t i = 0; i < left.size(); ++i)
      if (fold(left[i]) != fold(right[i])) return false;
   return true;
}

// Without a transaction or session the setting counts as on, which gives a name without suffixes
// strength 3 instead of the byte-wise one.
bool canonicalEquivalence() {
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   Session* session = transaction ? transaction->tryGetSession() : nullptr;
   return !session || session->getCanonicalEquivalence();
}

// Resolved collators by name and canonical equivalence: the strength of a name follows the setting of the
// session that uses it. Entries and collators live until the process ends.
class CollatorCache {
   public:
   // The result is separate from the pointer, since a cached null is a valid answer: the name
   // compares bytes. A miss leaves collator as it was.
   bool find(const std::string& key, const Collator*& collator) {
      Guard guard(lock);
      auto found = entries.find(key);
      if (found == entries.end()) return false;
      collator = found->second;
      return true;
   }

   // The collator cached under the key: the one given unless another thread stored one first.
   const Collator* insert(const std::string& key, const Collator* collator) {
      Guard guard(lock);
      // try_emplace leaves an existing entry alone, so threads resolving one name at once all get
      // the same pointer.
      return entries.try_emplace(key, collator).first->second;
   }

   // A deque does not move its elements when it grows at the end, so addresses handed out earlier
   // stay valid.
   const Collator* keep(const Collator& collator) {
      Guard guard(lock);
      return &collators.emplace_back(collator);
   }

   private:
   // A spin lock that one thread cannot take twice: a method of the cache that called another
   // while holding its guard would wait forever.
   class Guard {
      public:
      explicit Guard(std::atomic<bool>& lock) : lock(lock) {
         for (unsigned attempt = 0; lock.exchange(true, std::memory_order_acquire); ++attempt) Thread::yield(attempt);
      }
      ~Guard() { lock.store(false, std::memory_order_release); }
      Guard(const Guard&) = delete;
      Guard& operator=(const Guard&) = delete;

      private:
      std::atomic<bool>& lock;
   };

   std::atomic<bool> lock{false};
   std::unordered_map<std::string, const Collator*> entries;
   std::deque<Collator> collators;
};

CollatorCache& cache() {
   static CollatorCache instance;
   return instance;
}

// The reverse of the CollationDescription constructor: both insensitivities give 0, case alone 1,
// accents alone 2.
uint32_t strengthOf(const StringRuntime::CollationDescription& description, bool canonical) {
   if (description.caseInsensitive) return description.accentInsensitive ? 0 : 1;
   if (description.accentInsensitive) return 2;
   return canonical ? 3 : Collator::byteWiseStrength;
}

// Strength 0 keeps the primaries, 1 also the second lowest byte, 2 the primaries with the two case
// bits 0xC0. The default clears those two bits unless upperFirst is set, and also serves the
// byte-wise strength.
uint32_t maskOf(uint32_t strength, const Collator& record) {
   switch (strength) {
      case 0: return 0xFFFF0000;
      case 1: return 0xFFFFFF00;
      case 2: return 0xFFFF00C0;
      default: return record.upperFirst ? 0xFFFFFFFF : 0xFFFFFF3F;
   }
}

}

const Collator* CollationVersion::findLocale(std::string_view name) const {
   for (const Collator* record = locales; record->name; ++record)
      if (equalIgnoringAsciiCase(record->name, name)) return record;
   return nullptr;
}

bool StringRuntime::checkCollation(std::string_view name, const Collator*& collator) {
   if (name.empty()) {
      collator = nullptr;
      return true;
   }
   const bool canonical = canonicalEquivalence();
   std::string key(name);
   // The setting is part of the key, because the same name resolves to strength 3 or to the
   // byte-wise strength depending on it. A failed resolution is not cached.
   key += canonical ? '\1' : '\0';
   if (cache().find(key, collator)) return true;
   CollationDescription description;
   analyzeCollateName(name, description);
   // Only the default data version is compiled in.
   if (description.version != CollationDescription::defaultVersion) return false;
   // These names match in exact case, while findLocale ignores ASCII case. C_CI is stripped to C,
   // takes the root record and gets strength 1 below; plain C is cached as null.
   const bool binary = description.name == "C" || description.name == "POSIX" || description.name == "binary";
   const Collator* record = nullptr;
   if (binary || description.name == "root" || description.name == "UNICODE") record = &icu72Collations.root();
   else record = icu72Collations.findLocale(description.name);
   if (!record) return false;
   if (binary && !description.caseInsensitive && !description.accentInsensitive) {
      collator = cache().insert(key, nullptr);
      return true;
   }
   const uint32_t strength = strengthOf(description, canonical);
   // JIS order only where the levels compare and the bytes do not decide last.
   const bool jis = description.jis && strength == 3;
   if (strength == record->strength && !jis) {
      collator = cache().insert(key, record);
      return true;
   }
   Collator resolved = *record;
   resolved.strength = strength;
   resolved.mask = maskOf(strength, *record);
   resolved.jis = jis;
   // keep stores the copy and releases the lock before insert takes it. If another thread was
   // first, its collator is returned and this one stays unused in the deque.
   collator = cache().insert(key, cache().keep(resolved));
   return true;
}

const Collator* StringRuntime::getCollationInfo(std::string_view name) {
   const Collator* collator = nullptr;
   if (!checkCollation(name, collator)) RuntimeException::throwMissingCollation(name.data(), static_cast<uint32_t>(name.size()));
   return collator;
}

// At strength 3 the name built here gains _CI and resolves to strength 1; at 2 it also carries _AI
// and resolves to 0. Below 2 case is ignored already.
const Collator* StringRuntime::caseInsensitiveCollation(const Collator* collator) {
   if (comparesBytes(collator)) return nullptr;
   if (collator->strength < 2) return collator;
   CollationDescription description(*collator);
   description.caseInsensitive = true;
   return getCollationInfo(description.toString(false));
}

// An unknown name gives false instead of an error, as does one that resolves to null; collator is
// dereferenced only after both tests.
bool StringRuntime::doesCollationAffectEq(std::string_view name) {
   const Collator* collator = nullptr;
   return checkCollation(name, collator) && collator && collator->strength != Collator::byteWiseStrength;
}

}
