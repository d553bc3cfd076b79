// Looking compiled queries up in the plan cache and caching them: the key of a plan and the
// validity of a cached statement.
#include "cts/algebra/result/Consumer.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/QueryLatchSets.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/Log.hpp"
#include "rts/runtime/session/PlanCache.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <charconv>
#include <typeinfo>

namespace norda {

namespace {

// What an entry holds: the statement, never executed itself, cloned for every hit.
class CachedQueryStatement final : public PlanCache::CachedPlan {
   public:
   explicit CachedQueryStatement(std::unique_ptr<CompiledQueryStatement> statement) : statement(std::move(statement)) {}
   uint64_t estimateSize() const override { return statement->estimateSize(); }

   std::unique_ptr<CompiledQueryStatement> statement;
};

void appendNumber(std::string& key, uint64_t value) {
   char digits[24];
   key.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Each catalog by what the plan calls it and by its identity: two sessions that attach different
// databases under one alias, or one database under two aliases, never share a key.
void appendCatalogs(std::string& key, Session& session, const std::vector<uint64_t>& catalogs) {
   key += "{\"databases\":[";
   for (size_t i = 0; i < catalogs.size(); ++i) {
      const auto* catalog = reinterpret_cast<const Schema*>(catalogs[i]);
      if (i) key += ',';
      key += "{\"name\":\"";
      if (catalog->isTransient())
         key += "session";
      else if (const DatabaseAttachment* attachment = session.findAttachment(*catalog))
         key += attachment->alias;
      else
         key += catalog->getName();
      key += "\",\"id\":";
      appendNumber(key, catalogs[i]);
      // The session's own catalog is one per session, and so are its plans.
      if (catalog->isTransient()) {
         key += ",\"session\":";
         appendNumber(key, session.getSessionId());
      }
      key += '}';
   }
   key += ']';
}

void appendTypes(std::string& key, const char* label, const std::vector<Type>& types) {
   key += label;
   key += "[";
   for (size_t i = 0; i < types.size(); ++i) {
      if (i) key += ',';
      key += '[';
      appendNumber(key, types[i].getTagCode());
      key += ',';
      appendNumber(key, types[i].getFirstModifier());
      key += ',';
      appendNumber(key, types[i].getSecondModifier());
      key += types[i].isNullable() ? ",1]" : ",0]";
   }
   key += ']';
}

std::vector<uint64_t> collectCatalogs(const CompiledStatementContext& context) {
   std::vector<uint64_t> catalogs;
   for (const auto* set : {&context.referencedObjects, &context.indirectDependencies})
      for (const RuntimeQualifiedSchemaObjectId& object : *set)
         if (object.schema) catalogs.push_back(reinterpret_cast<uint64_t>(object.schema));
   std::sort(catalogs.begin(), catalogs.end());
   catalogs.erase(std::unique(catalogs.begin(), catalogs.end()), catalogs.end());
   return catalogs;
}

void logPlanCacheEvent(const char* key) {
   logging::Log log(logPlanCache.get(), logging::Level::trace, key);
}

// What a found entry is checked against: the stamps it was compiled at, the transaction's and the
// objects it depends on.
void logDependencies(const CompiledQueryStatement& statement, const Transaction& transaction) {
   logging::Log log(logPlanCache.get(), logging::Level::trace, "plan-cache-dependencies");
   if (!log.active) return;
   JSONWriter& writer = log.writer();
   const QueryLatchSets& sets = statement.getLatchSets();
   for (bool compiled : {true, false}) {
      writer.objectEntry(compiled ? "statement-visibility" : "transaction-visibility");
      auto array = writer.beginArray(JSONWriter::Style::Compact);
      for (const auto& [catalog, visibility] : sets.visibilities) {
         auto object = writer.beginObject(JSONWriter::Style::Compact);
         writer.objectEntry("schema");
         writer.stringValue(catalog->getName());
         writer.objectEntry("id");
         writer.uintValue(compiled ? visibility : catalog->getVisibility(transaction));
         writer.endObject(object);
      }
      writer.endArray(array);
   }
   writer.objectEntry("objects");
   auto array = writer.beginArray(JSONWriter::Style::Compact);
   for (const auto* set : {&sets.reads, &sets.writes})
      for (const RuntimeQualifiedSchemaObjectId& object : *set) {
         auto entry = writer.beginObject(JSONWriter::Style::Compact);
         writer.objectEntry("id");
         writer.uintValue(object.id);
         writer.objectEntry("type");
         writer.uintValue(static_cast<uint64_t>(object.kind));
         writer.endObject(entry);
      }
   writer.endArray(array);
}

}

bool PlanCacheLookup::applies(TransactionBase* base, const CompilationOptions& options) const {
   auto* transaction = dynamic_cast<Transaction*>(base);
   // A block's plans over its pending entries are its own: another session at the same snapshot must not run them.
   return status != PlanCacheStatus::Disabled && transaction && transaction->tryGetSession() && options.consumer &&
          options.consumer->sharesCompiledCode() && !transaction->holdsPendingChanges();
}

std::unique_ptr<CompiledQueryStatement> PlanCacheLookup::lookup(TransactionBase* base, const algebra::ExecutionTarget& plan,
   const CompiledStatementContext& context, const CompilationOptions& options, const std::vector<Type>& literalTypes) {
   auto* transaction = dynamic_cast<Transaction*>(base);
   Session* session = transaction ? transaction->tryGetSession() : nullptr;
   if (!applies(base, options)) {
      status = PlanCacheStatus::Disabled;
      logPlanCacheEvent("plan-cache-disabled");
      return nullptr;
   }
   catalogs = collectCatalogs(context);
   std::string key;
   appendCatalogs(key, *session, catalogs);
   key += ",\"session\":";
   session->appendCodeGenerationKey(key);
   // The consumer's class decides the target the code delivers to, the flags what the statement may do.
   key += ",\"consumer\":\"";
   key += typeid(*options.consumer).name();
   key += "\",\"flags\":";
   appendNumber(key, options.flags);
   key += ",\"kind\":";
   appendNumber(key, context.statementKind);
   appendTypes(key, ",\"parameters\":", context.parameterTypes);
   // Code that reads lifted constants from its parameters is never the code of a plan with them in place.
   if (!literalTypes.empty()) appendTypes(key, ",\"literals\":", literalTypes);
   key += ",\"plan\":";
   LeanStringStream<1024> planText;
   // The key is compared, never read: written compact, each list of constants without an object per constant.
   algebra::writePlanKey(planText, plan, transaction);
   key += planText.view();
   key += '}';
   PlanCache::Key cacheKey(std::move(key));
   keyHash = cacheKey.hash;
   keyText = cacheKey.text;

   std::shared_ptr<CacheableData> found = cache->get(cacheKey);
   auto* entry = static_cast<CachedQueryStatement*>(found.get());
   if (!entry) {
      status = PlanCacheStatus::Miss;
      return nullptr;
   }
   logDependencies(*entry->statement, *transaction);
   if (!entry->statement->isStillValid()) {
      // A view made again under its old name (a script that makes its view, queries it and drops it) changes no
      // plan: the code runs again under the latches of the entries this compilation found.
      if (std::unique_ptr<CompiledQueryStatement> renewed = entry->statement->withViewsOf(QueryLatchSets::fromContext(transaction, context))) {
         logPlanCacheEvent("plan-cache-views-renewed");
         status = PlanCacheStatus::Hit;
         hitCount = static_cast<uint32_t>(entry->hits.fetch_add(1) + 1);
         return renewed;
      }
      logPlanCacheEvent("plan-cache-dependencies-invalid");
      cache->remove(cacheKey, CacheableData::EvictionReason::EntryDropped);
      status = PlanCacheStatus::HitInvalid;
      return nullptr;
   }
   status = PlanCacheStatus::Hit;
   hitCount = static_cast<uint32_t>(entry->hits.fetch_add(1) + 1);
   return entry->statement->clone(transaction);
}

std::unique_ptr<CompiledQueryStatement> PlanCacheLookup::lookupKnownKey(Transaction& transaction, const std::string& knownKeyText,
   const std::vector<uint64_t>& knownCatalogs) {
   if (status == PlanCacheStatus::Disabled || transaction.holdsPendingChanges()) return nullptr;
   PlanCache::Key cacheKey(knownKeyText);
   std::shared_ptr<CacheableData> found = cache->get(cacheKey);
   auto* entry = static_cast<CachedQueryStatement*>(found.get());
   if (!entry) return nullptr;
   logDependencies(*entry->statement, transaction);
   // An entry that lookup would renew or remove is left to it.
   if (!entry->statement->isStillValid()) return nullptr;
   catalogs = knownCatalogs;
   keyHash = cacheKey.hash;
   keyText = std::move(cacheKey.text);
   status = PlanCacheStatus::Hit;
   hitCount = static_cast<uint32_t>(entry->hits.fetch_add(1) + 1);
   return entry->statement->clone(&transaction);
}

void PlanCacheLookup::insert(const CompiledQueryStatement& statement) {
   if (status != PlanCacheStatus::Miss && status != PlanCacheStatus::HitInvalid) return;
   auto plan = std::make_shared<CachedQueryStatement>(statement.clone(nullptr));
   std::vector<const void*> dependencies;
   // By the address of the whole catalog object, which is how its database names it when it goes.
   for (uint64_t catalog : catalogs) dependencies.push_back(dynamic_cast<const void*>(reinterpret_cast<const Schema*>(catalog)));
   cache->insertPlan(PlanCache::Key(keyHash, keyText), std::move(plan), dependencies);
}

}
