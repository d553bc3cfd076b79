// The latches a statement holds on catalog entries: one latched entry, the sorted map of a
// statement's latched entries, and the reference to one entry that the catalog's getters return.
#pragma once

#include "cts/infra/SchemaEntry.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <utility>

namespace norda {

class Schema;

// The key under which an entry is latched. Its order is the order in which several latches are
// taken: entries of a transient catalog first, then by catalog address, kind and id (unsigned).
struct QualifiedSchemaEntryReference {
#pragma pack(push, 1)
   struct KindAndId {
      SchemaEntryKind kind;
      SchemaObjectId id;
   };
#pragma pack(pop)

   QualifiedSchemaEntryReference(SchemaEntryKind kind, SchemaObjectId id, const Schema* schema) noexcept
      : entry{kind, id}, schema(schema) {}

   SchemaEntryKind getKind() const noexcept { return entry.kind; }
   SchemaObjectId getId() const noexcept { return entry.id; }
   const Schema* getSchema() const noexcept { return schema; }

   friend bool operator==(const QualifiedSchemaEntryReference& a, const QualifiedSchemaEntryReference& b) noexcept {
      return a.entry.kind == b.entry.kind && a.entry.id == b.entry.id && a.schema == b.schema;
   }
   friend bool operator<(const QualifiedSchemaEntryReference& a, const QualifiedSchemaEntryReference& b) noexcept;

   private:
   KindAndId entry;
   const Schema* schema;
};

// The visibility error of a catalog entry (40001, "schema object").
[[noreturn]] void throwSchemaObjectInvisible();

// One entry's latch, owned while held: the constructor takes it and tests visibility, the
// destructor releases it.
template <typename T>
class LockedSchemaEntry {
   public:
   // Takes entry's latch in mode (Exclusive, Shared, or none for any other mode), waiting
   // cancellably, then tests the entry's visibility; an invisible entry's latch is released and
   // 40001 is raised for a "schema object".
   LockedSchemaEntry(T& entry, LatchMode mode, uint64_t visibility) : entry(&entry), mode(mode) {
      if (mode == LatchMode::Exclusive)
         SharedMutex::lock(entry.latch);
      else if (mode == LatchMode::Shared)
         SharedMutex::lock_shared(entry.latch);
      held = true;
      if (!entry.isVisible(visibility)) {
         release();
         throwSchemaObjectInvisible();
      }
   }
   LockedSchemaEntry(LockedSchemaEntry&& other) noexcept
      : entry(other.entry), mode(other.mode), held(std::exchange(other.held, false)) {}
   LockedSchemaEntry& operator=(LockedSchemaEntry&& other) noexcept {
      if (this != &other) {
         release();
         entry = other.entry;
         mode = other.mode;
         held = std::exchange(other.held, false);
      }
      return *this;
   }
   ~LockedSchemaEntry() { release(); }

   T* getEntry() const noexcept { return entry; }
   LatchMode getMode() const noexcept { return mode; }
   bool isHeld() const noexcept { return held; }

   // Gives the latch back now; nothing when it is not held.
   void release() noexcept {
      if (!held) return;
      held = false;
      if (mode == LatchMode::Exclusive)
         entry->latch.unlock();
      else if (mode == LatchMode::Shared)
         entry->latch.unlock_shared();
   }

   private:
   T* entry;
   LatchMode mode;
   bool held = false;
};

// The latched entries of one statement, sorted by reference; the first four live inline. It owns
// its latches: destroying it releases each one in its own mode. A map installed while another was
// installed sees the other's entries too, since the scope that installed that one encloses it.
class LockedSchemaEntries {
   public:
   using Entry = LockedSchemaEntry<LatchableDroppableSchemaEntry>;
   using Map = boost::container::flat_map<QualifiedSchemaEntryReference, Entry, std::less<QualifiedSchemaEntryReference>,
      boost::container::small_vector<std::pair<QualifiedSchemaEntryReference, Entry>, 4>>;

   LockedSchemaEntries() = default;
   LockedSchemaEntries(LockedSchemaEntries&&) noexcept = default;
   LockedSchemaEntries& operator=(LockedSchemaEntries&&) noexcept = default;

   // Latches entry under reference (see LockedSchemaEntry) and returns it. An entry recorded
   // already keeps the latch it has, and the new one is given back at once.
   LatchableDroppableSchemaEntry& latch(const QualifiedSchemaEntryReference& reference,
      LatchableDroppableSchemaEntry& entry, LatchMode mode, uint64_t visibility);
   // The record of reference here or in an enclosing map, or null; a binary search in each.
   const Entry* find(const QualifiedSchemaEntryReference& reference) const;
   // The map installed before this one, which outlives it.
   void setEnclosing(const LockedSchemaEntries* outer) noexcept { enclosing = outer; }

   bool empty() const noexcept { return entries.empty(); }
   size_t size() const noexcept { return entries.size(); }
   Map::const_iterator begin() const noexcept { return entries.begin(); }
   Map::const_iterator end() const noexcept { return entries.end(); }

   private:
   Map entries;
   const LockedSchemaEntries* enclosing = nullptr;
};

// One entry to latch together with others: the entry, the mode and the visibility it must pass.
struct LatchRequest {
   QualifiedSchemaEntryReference reference;
   LatchMode mode;
   uint64_t visibility;

   friend bool operator<(const LatchRequest& a, const LatchRequest& b) noexcept { return a.reference < b.reference; }
};

// The latches of several entries taken together. While it lives its map is the one installed in
// the transaction's latched-entries slot (unless it is the empty, unregistered scope of a
// statement that an enclosing scope covers); destroying it puts the previous map back, then
// releases.
class LatchedEntriesScope {
   public:
   // Owns and installs nothing.
   LatchedEntriesScope() noexcept = default;
   // Owns the latches of own and installs own in slot.
   LatchedEntriesScope(LockedSchemaEntries own, LockedSchemaEntries*& slot) noexcept
      : own(std::move(own)), slot(&slot), previous(slot) {
      this->own.setEnclosing(previous);
      slot = &this->own;
   }
   LatchedEntriesScope(LatchedEntriesScope&& other) noexcept
      : own(std::move(other.own)), slot(std::exchange(other.slot, nullptr)), previous(other.previous) {
      if (slot) *slot = &own;
   }
   LatchedEntriesScope& operator=(LatchedEntriesScope&&) = delete;
   ~LatchedEntriesScope() {
      if (slot) *slot = previous;
   }

   bool isRegistered() const noexcept { return slot != nullptr; }
   const LockedSchemaEntries& getLatches() const noexcept { return own; }

   private:
   LockedSchemaEntries own;
   LockedSchemaEntries** slot = nullptr;
   LockedSchemaEntries* previous = nullptr;
};

// What the catalog's getters return: the entry, the latches it had to take itself (none when an
// enclosing scope latched the entry), and while it lives its own map is the one installed in the
// transaction's latched-entries slot. Destroying it puts the previous map back, then releases.
template <typename T>
class LockedSchemaEntryRef {
   public:
   // An entry latched by an enclosing scope, or one never latched: owns and installs nothing.
   explicit LockedSchemaEntryRef(T& entry) noexcept : entry(&entry) {}
   // Owns the latches of own and installs own in slot.
   LockedSchemaEntryRef(T& entry, LockedSchemaEntries own, LockedSchemaEntries*& slot) noexcept
      : entry(&entry), own(std::move(own)), slot(&slot), previous(slot) {
      // An entry the enclosing scopes latched stays found while this map is installed: latching it
      // again from here would wait for this very thread.
      this->own.setEnclosing(previous);
      slot = &this->own;
   }
   LockedSchemaEntryRef(LockedSchemaEntryRef&& other) noexcept { takeFrom(other, other.entry); }
   // From a reference to a base: the entry must be a T.
   template <typename U>
   explicit LockedSchemaEntryRef(LockedSchemaEntryRef<U>&& other) noexcept {
      takeFrom(other, static_cast<T*>(other.entry));
   }
   LockedSchemaEntryRef& operator=(LockedSchemaEntryRef&&) = delete;
   ~LockedSchemaEntryRef() {
      if (slot) *slot = previous;
   }

   T* get() const noexcept { return entry; }
   T& operator*() const noexcept { return *entry; }
   T* operator->() const noexcept { return entry; }
   const LockedSchemaEntries& getOwnLatches() const noexcept { return own; }

   private:
   template <typename U>
   friend class LockedSchemaEntryRef;

   template <typename U>
   void takeFrom(LockedSchemaEntryRef<U>& other, T* target) noexcept {
      entry = target;
      own = std::move(other.own);
      slot = std::exchange(other.slot, nullptr);
      previous = other.previous;
      // The installed map moved here.
      if (slot) *slot = &own;
   }

   T* entry = nullptr;
   LockedSchemaEntries own;
   LockedSchemaEntries** slot = nullptr;
   LockedSchemaEntries* previous = nullptr;
};

}
