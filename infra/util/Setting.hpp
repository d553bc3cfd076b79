// Named, typed, documented settings with defaults, lazy initialisation and change listeners.
#pragma once

#include "infra/util/SettingInterpreter.hpp"
#include "infra/util/Spinlock.hpp"

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace norda {

struct JSONNode;
class LocalizedString;

// Option bits of a setting. Plain integers convert, so `SettingOptions::Public | SettingOptions::Mutable`
// and `0` are both options.
struct SettingOptions {
   enum : uint32_t {
      // Listed, and nameable as a global setting in SQL.
      Public = 1,
      // Sessions may override it for themselves.
      Session = 2,
      // The global value may change at run time; otherwise it is fixed at start-up.
      Mutable = 4,
      // A structured setting maps its JSON strictly even when the registry is lenient.
      StrictStructure = 8,
      // Taken only from the command line: a value from a configuration file or the environment
      // is refused, since whoever can write those must not gain what the setting opens up.
      CommandLineOnly = 16,
   };

   constexpr SettingOptions(uint32_t bits = 0) noexcept : bits(bits) {}
   constexpr bool has(uint32_t option) const noexcept { return (bits & option) == option; }

   uint32_t bits;
};

// Where a value came from.
enum class SettingProvenance : uint32_t { Cli = 0, ConfigFile = 1, EnvironmentVariable = 2, Unspecified = 3 };

// "cli", "config-file", "environment-variable" or "unspecified".
std::string_view settingProvenanceText(SettingProvenance provenance);

// One assignment of a value to a setting: text or a JSON node, with its origin.
class SettingValue {
   public:
   SettingValue(std::string text, SettingProvenance provenance, std::string additionalInfo);
   SettingValue(std::shared_ptr<JSONNode> node, SettingProvenance provenance, std::string additionalInfo);

   // The text, or a node's string form.
   std::string asString() &&;
   // The node, or the text parsed as JSON (a JSONException leaves); an empty text is an empty object.
   std::shared_ptr<JSONNode> asJSON() &&;
   // The text, or a node's JSON text; messages show values with it.
   std::string toString() const;
   // Overwrites the text, or every text of the node's tree, once a secret has been taken from it.
   void wipe() noexcept;

   std::variant<std::string, std::shared_ptr<JSONNode>> value;
   SettingProvenance provenance;
   // For example the path of the configuration file; empty when there is nothing to add.
   std::string additionalInfo;
};

// Overwrites a text that may hold a secret before it goes back to the heap.
void wipeText(std::string& text) noexcept;

// Holds a setting's value. Small trivially copyable values live in an atomic; anything else is
// copied in and out under a lock of its own, never the setting's, so readers do not wait for
// listeners.
template <class T, bool = std::is_trivially_copyable_v<T> && sizeof(T) <= 8>
class SettingValueCell {
   public:
   explicit SettingValueCell(T value) : value(value) {}
   T load() const noexcept { return value.load(std::memory_order_acquire); }
   void store(T newValue) noexcept { value.exchange(newValue, std::memory_order_acq_rel); }

   private:
   std::atomic<T> value;
};

template <class T>
class SettingValueCell<T, false> {
   public:
   explicit SettingValueCell(T value) : value(std::move(value)) {}
   T load() const {
      std::lock_guard guard(lock);
      return value;
   }
   void store(T newValue) {
      {
         std::lock_guard guard(lock);
         std::swap(value, newValue);
      }
      // The old value is destroyed here, outside the lock.
   }

   private:
   mutable Spinlock lock;
   T value;
};

class SettingBase {
   public:
   enum class State : uint8_t {
      // The current value has not been derived from the default yet.
      Uninitialized = 0,
      ExplicitlySet = 1,
      Default = 2,
   };

   // Proof that the caller holds the setting's lock.
   using LockGuard = std::lock_guard<Spinlock>;

   // Told before and after each notified change of the setting (or, registered globally, of
   // every setting). Runs with the setting's lock held: it may read any setting but must not
   // change the one it is called for nor (un)register listeners of it.
   class SettingListener {
      public:
      enum class InvocationTime : uint8_t { Before = 0, After = 1 };

      constexpr SettingListener() noexcept : previous(this), next(this) {}
      SettingListener(const SettingListener&) = delete;
      SettingListener& operator=(const SettingListener&) = delete;
      virtual ~SettingListener();

      // Leaves the list it is in, under that list's lock; does nothing when it is in none.
      void unregister();
      virtual void onChange(SettingBase& setting, State state, InvocationTime time);

      private:
      friend class SettingBase;
      friend class GlobalSettings;

      // May be asked without the list's lock, as a hint whether taking it is worth while.
      bool isLinked() const noexcept { return next.load(std::memory_order_relaxed) != this; }
      // Appends this listener to the circular list headed by head and records lock.
      void appendTo(SettingListener& head, Spinlock& lock) noexcept;
      // Calls onChange on every listener of the list headed by this one, in order.
      void notifyAll(SettingBase& setting, State state, InvocationTime time);
      // Leaves every listener of the list headed by this one in no list; the caller holds the list's lock.
      void unlinkAll() noexcept;

      SettingListener* previous;
      // Atomic only for isLinked; changed under the list's lock.
      std::atomic<SettingListener*> next;
      Spinlock* lock = nullptr;
   };

   // Every setting, most recently constructed first.
   class SettingList {
      public:
      class iterator {
         public:
         using iterator_category = std::forward_iterator_tag;
         using value_type = SettingBase;
         using difference_type = std::ptrdiff_t;
         using pointer = SettingBase*;
         using reference = SettingBase&;

         iterator() = default;
         explicit iterator(SettingBase* setting) : setting(setting) {}
         SettingBase& operator*() const { return *setting; }
         SettingBase* operator->() const { return setting; }
         iterator& operator++() {
            setting = setting->next;
            return *this;
         }
         iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
         }
         bool operator==(const iterator&) const = default;

         private:
         SettingBase* setting = nullptr;
      };

      explicit SettingList(SettingBase* first) : first(first) {}
      iterator begin() const { return iterator(first); }
      iterator end() const { return iterator(); }

      private:
      SettingBase* first;
   };

   // Links the setting into the list of all settings. Settings are constructed by static
   // initialisers, on one thread, so no lock is taken.
   SettingBase(SettingOptions options, const char* name, const char* description);
   SettingBase(const SettingBase&) = delete;
   SettingBase& operator=(const SettingBase&) = delete;
   // Unlinks the setting and its listeners; a listener that outlives it is in no list.
   virtual ~SettingBase();

   const std::string& getName() const noexcept { return name; }
   const char* getDescription() const noexcept { return description; }
   SettingOptions getOptions() const noexcept { return options; }
   State getState() const noexcept { return state.load(std::memory_order_acquire); }
   // The lock of changes and listener lists; take it only for the operations that ask for a LockGuard.
   Spinlock& getLock() const noexcept { return lock; }

   // Derives the current value from the default when that has not happened yet.
   void ensureInitialized() const {
      if (state.load(std::memory_order_acquire) == State::Uninitialized) initializeFromDefault();
   }
   bool isExplicitlySet() const;

   void registerListener(SettingListener& listener, SettingListener::InvocationTime time);
   // The two halves of a notified change; the caller holds the lock.
   void notifyBeforeChange(State state, const LockGuard& guard);
   void notifyAfterChange(State state, const LockGuard& guard);

   // Interprets the value and, when it is accepted, makes it the current value with notification.
   // Returns the interpretation's message, if any.
   SettingInterpretationResultBase setFromValue(SettingValue value);

   // Without notification and without state change; the caller holds the lock.
   virtual void setCurrentValueFromAny(std::any&& value, const LockGuard& guard) = 0;
   virtual void setDefaultToCurrentValue(const LockGuard& guard) = 0;
   virtual void setCurrentValueToDefault(const LockGuard& guard) = 0;
   // Interprets without taking a lock or changing anything.
   virtual AnySettingInterpretationResult interpretAny(SettingValue value) const = 0;
   virtual void resetToDefault() = 0;
   virtual std::string anyToString(const std::any& value) const = 0;
   // The display text of the current value.
   virtual std::string toString() const = 0;
   virtual std::string toJSON() const = 0;
   virtual std::string anyToJSON(const std::any& value) const = 0;
   virtual std::any getAnyValue() const = 0;
   // Sets the value with notification; a std::any of another type throws std::bad_any_cast first.
   virtual void setAnyValue(const std::any& value) = 0;

   protected:
   // Runs a change of the current value with notification under the held lock. When a listener
   // or the assignment throws, the setting keeps the value and state it had before the change
   // (a refused change must not turn a configured value back into the default), and the
   // exception leaves.
   template <class Assign>
   void changeWithNotification(State newState, const LockGuard& guard, Assign&& assign) {
      State previousState = state.load(std::memory_order_acquire);
      // A never-derived value is the default; it is derived again on the next read.
      std::any previousValue = previousState == State::Uninitialized ? std::any() : currentValueAsAny(guard);
      try {
         notifyBeforeChange(previousState, guard);
         assign();
         state.store(newState, std::memory_order_release);
         notifyAfterChange(newState, guard);
      } catch (...) {
         if (previousValue.has_value()) setCurrentValueFromAny(std::move(previousValue), guard);
         state.store(previousState, std::memory_order_release);
         throw;
      }
   }
   // The current value cell as it is, without deriving it; the caller holds the lock.
   virtual std::any currentValueAsAny(const LockGuard& guard) const = 0;
   void setState(State newState, const LockGuard&) noexcept { state.store(newState, std::memory_order_release); }

   private:
   friend class GlobalSettings;

   void initializeFromDefault() const;

   SettingBase* previous = nullptr;
   SettingBase* next = nullptr;
   SettingListener afterChangeListeners;
   SettingListener beforeChangeListeners;
   std::string name;
   const char* description;
   mutable std::atomic<State> state{State::Uninitialized};
   SettingOptions options;
   mutable Spinlock lock;
};

// A setting with a current value of type T.
template <class T>
class TypedSetting : public SettingBase {
   public:
   // The current value; reading costs a test of the state and a load of the cell.
   T get() const {
      ensureInitialized();
      return current.load();
   }

   void setCurrentValueFromAny(std::any&& value, const LockGuard&) override {
      current.store(std::any_cast<T>(std::move(value)));
   }
   std::any currentValueAsAny(const LockGuard&) const override { return std::any(current.load()); }
   AnySettingInterpretationResult interpretAny(SettingValue value) const override {
      return AnySettingInterpretationResult(interpret(std::move(value)));
   }
   void resetToDefault() override {
      LockGuard guard(getLock());
      T value = getDefaultValue();
      changeWithNotification(State::Default, guard, [&] { current.store(std::move(value)); });
   }
   std::any getAnyValue() const override { return std::any(get()); }
   void setAnyValue(const std::any& value) override {
      T newValue = std::any_cast<const T&>(value);
      LockGuard guard(getLock());
      changeWithNotification(State::ExplicitlySet, guard, [&] { current.store(std::move(newValue)); });
   }

   virtual SettingInterpretationResult<T> interpret(SettingValue&& value) const = 0;
   virtual T getDefaultValue() const = 0;

   protected:
   TypedSetting(SettingOptions options, const char* name, const char* description, T initial)
      : SettingBase(options, name, description), current(std::move(initial)) {}

   // Mutable because lazy initialisation fills it from a const read.
   mutable SettingValueCell<T> current;
};

// A failure when a setting's value text cannot be interpreted at all: interpreters read a C
// string, so a NUL byte would silently cut the value short, and every text of the engine is UTF-8.
SettingInterpretationResultBase checkSettingText(std::string_view text);

// A setting whose text values go through its interpreter.
template <class T>
class Setting : public TypedSetting<T> {
   public:
   using LockGuard = SettingBase::LockGuard;

   // With the standard interpreter of T.
   Setting(SettingOptions options, const char* name, const char* description, T defaultValue)
      : Setting(options, name, description, std::move(defaultValue), std::make_unique<SettingInterpreter<T>>()) {}
   // With an interpreter of the declaring unit's choice.
   Setting(SettingOptions options, const char* name, const char* description, T defaultValue,
      std::unique_ptr<SettingInterpreter<T>> interpreter)
      : TypedSetting<T>(options, name, description, defaultValue), defaultValue(std::move(defaultValue)),
        interpreter(std::move(interpreter)) {}

   const SettingInterpreter<T>& getInterpreter() const noexcept { return *interpreter; }

   void setDefaultToCurrentValue(const LockGuard&) override { defaultValue.store(this->current.load()); }
   void setCurrentValueToDefault(const LockGuard&) override { this->current.store(defaultValue.load()); }
   std::string anyToString(const std::any& value) const override {
      return interpreter->toString(std::any_cast<const T&>(value));
   }
   std::string toString() const override { return interpreter->toString(this->get()); }
   std::string toJSON() const override { return interpreter->toJSON(this->get()); }
   std::string anyToJSON(const std::any& value) const override {
      return interpreter->toJSON(std::any_cast<const T&>(value));
   }
   SettingInterpretationResult<T> interpret(SettingValue&& value) const override {
      std::string text = std::move(value).asString();
      auto check = checkSettingText(text);
      auto result = check.isSuccess() ? interpreter->interpret(text.c_str()) : SettingInterpretationResult<T>(std::move(check));
      wipeText(text);
      return result;
   }
   T getDefaultValue() const override { return defaultValue.load(); }

   private:
   SettingValueCell<T> defaultValue;
   std::unique_ptr<SettingInterpreter<T>> interpreter;
};

}
