/*
 * Numbers property names and translates both ways between name and number. One process-wide map is
 * filled with the fixed names on first use and then grows as GetKey meets new names. GetName only
 * looks up and throws for an unknown number, whereas GetKey adds what it doesn't find, up to a
 * limit. Both take the same lock, and entries are never removed, so a number keeps its name until
 * exit.
 */
#include "rts/rvx/schema/PropertyKeys.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Spinlock.hpp"
#include "rts/rvx/data/Utf16Text.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace norda::rvx {

namespace {

// The fixed keys: the key of each name is its place in this list.
const char16_t* const fixedNames[] = {
   u"", u"acceleration", u"accelerator-threshold", u"allow-remote", u"average-vertex-count",
   u"bigint", u"bit", u"block-length", u"builtin", u"cardinality",
   u"character-set", u"charset-sample-size", u"collate", u"collation", u"comparable",
   u"compression", u"computed-by", u"count", u"count-errors", u"count-value",
   u"currency", u"data-file", u"data-type", u"database-access", u"database-path",
   u"datatype", u"date", u"date-alternates", u"date-char", u"date-order",
   u"datetime", u"datetime-char", u"datetime-format", u"debit-close-char", u"debit-open-char",
   u"decimal", u"decimal-char", u"default-value", u"dense", u"description",
   u"detailed-query-logging", u"dict-file", u"dictionary-column-name", u"distinct", u"domain-name",
   u"dop", u"double", u"duration", u"encoding", u"encodings",
   u"endpoint", u"escape-char", u"exponent-char", u"expr-type", u"factory",
   u"factory-spatial", u"factory-varchar", u"family-name", u"field-delimiter", u"first-error",
   u"fixed", u"float", u"format-string", u"fullparallelism", u"generated-by",
   u"header-row", u"host", u"last-error", u"listen", u"locale",
   u"log", u"log-rotate-interval", u"log-utc", u"LogicalParallelizer", u"long",
   u"max-concurrency", u"max-value", u"MaxQueryTokenCount", u"maxquerytokencount", u"median-value",
   u"memorybudgeting", u"MemoryMapEntireFile", u"MergeGrouping", u"metrics.clear", u"metrics.enable",
   u"metrics.out", u"metrics.parameters", u"metrics.set", u"min-dop", u"min-query-parallelism",
   u"min-value", u"minus-char", u"name", u"name-dictionary", u"no",
   u"no-dump-file", u"not-null", u"oid", u"ordered", u"ordinal",
   u"packaged", u"parallelhashing", u"parsingconstantfolding", u"percent-char", u"pid-temp-dir",
   u"plus-char", u"port", u"precision", u"primary-key", u"primitive-name",
   u"primitive-op", u"primitive-properties", u"primitive-storage", u"primitive-type", u"query",
   u"query-parallelism", u"queue-length-logging", u"quote-char", u"radixsorting", u"record-delimiter",
   u"record-separator-textscan-limit", u"remote-instance", u"remote-query-accelerator-noop", u"remote-sessionid", u"remoteservers",
   u"resource_manager.check_interval_seconds", u"resource_manager.cpu_limit_enabled", u"resource_manager.cpu_limit_max_duration_minutes", u"resource_manager.cpu_limit_percentage", u"resource_manager.cpu_limit_write_mini_dump",
   u"resource_manager.initial_delay_seconds", u"resource_manager.logging_multiple", u"resource_manager.memory_limit_all_processes_gb", u"resource_manager.memory_limit_enabled", u"resource_manager.memory_limit_per_process_gb",
   u"resource_manager.memory_limit_write_mini_dump", u"resource_manager.port", u"result-share-dictionary", u"scale", u"seed",
   u"sharedhashing", u"short", u"single-char", u"single-quote", u"size",
   u"sort-position", u"sort-sense", u"space-char", u"spatial-primitive-flags", u"storagetype",
   u"storagewidth", u"string-token-length-limit", u"sum-value", u"sum2-value", u"suspend-on-crash",
   u"table-name", u"temp-dir", u"thousands-char", u"time-char", u"tiny",
   u"track-file-mapping", u"true", u"type", u"type-file", u"uchr",
   u"ulng", u"unique", u"use-heap-merger", u"use-memory-tablespace", u"usht",
   u"version-fix", u"version-major", u"version-minor", u"whitelist", u"work-buffer-size",
   u"worker-threads", u"yes", u"yy",};

// Counts the entries at compile time: 178, so the fixed keys run from 0 to 177. Inserting a name
// anywhere but at the end shifts the keys of the names behind it.
constexpr uint32_t fixedCount = sizeof(fixedNames) / sizeof(fixedNames[0]);

// Two maps that mirror each other. Each name in byName has its key in byKey, and GetKey relies on
// this when it derives the next number from the size of byName.
struct KeyMap {
   Spinlock lock;
   // Stored names never move: references to them stay valid until exit.
   std::map<usrpropkey, std::unique_ptr<std::u16string>> byKey;
   std::map<std::u16string, usrpropkey> byName;

   KeyMap() {
      for (uint32_t key = 0; key < fixedCount; ++key) add(fixedNames[key], key);
   }
   // Takes no lock itself: the constructor runs before the map can be shared, and GetKey already
   // holds the lock.
   void add(const std::u16string& name, usrpropkey key) {
      // A name or key that is already there leaves both maps as they are, so the first pairing
      // stays.
      if (byKey.count(key) || byName.count(name)) return;
      byName.emplace(name, key);
      byKey.emplace(key, std::make_unique<std::u16string>(name));
   }
};

KeyMap& keyMap() {
   // Built on the first call; the language makes this initialization happen once even when several
   // threads arrive together.
   static KeyMap map;
   return map;
}

}

// The reference is used after the lock is released, which works because the string sits in its own
// allocation and is never changed or erased.
const std::u16string& PropertyKeyMap::GetName(usrpropkey key) {
   KeyMap& map = keyMap();
   std::lock_guard<Spinlock> held(map.lock);
   auto found = map.byKey.find(key);
   if (found == map.byKey.end())
      throw std::range_error("Error: map of usrpropkey enum to string did not contain key: " + std::to_string(key));
   return *found->second;
}

// Lookup and insertion happen under one hold of the lock, so two threads that bring the same new
// name get the same key.
usrpropkey PropertyKeyMap::GetKey(const std::u16string& name) {
   KeyMap& map = keyMap();
   std::lock_guard<Spinlock> held(map.lock);
   auto found = map.byName.find(name);
   if (found != map.byName.end()) return found->second;
   // The limit is tested only for unknown names, so known ones still resolve when the map is full,
   // at 178 + 65536 = 65714 names.
   if (map.byName.size() >= fixedCount + runTimeNameLimit) {
      throw RuntimeException(makeSqlstate("54000"),
         LocalizedString("rts/rvx/schema/PropertyKeys", "too many distinct property names in extract files"));
   }
   // With 178 names stored the first new one gets 179, the next 180. Key 178 is never given out.
   usrpropkey key = static_cast<usrpropkey>(map.byName.size()) + 1;
   map.add(name, key);
   return key;
}

std::ostream& writePropertyKey(std::ostream& os, usrpropkey key) {
   return os << toUtf8(PropertyKeyMap::GetName(key));
}

}
