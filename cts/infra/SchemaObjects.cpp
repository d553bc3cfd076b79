// Construction and moves of the namespace entries besides tables and streams.
#include "cts/infra/SchemaObjects.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/Lambda.hpp"

namespace norda {

namespace {

// Builds and moves namespace entries and keeps each function callable whether or not it has code.
// A function owns a heap-allocated call entry; refreshCallEntry fills it from the compiled code,
// or else with one of two stubs that end here and raise the error found in the entry's context.
// The constructors and setCode call refreshCallEntry, which reads the code, the error and the
// result type, so those must be in place first. The move assignments hand over the base part
// first, then the fields of the entry itself.
[[noreturn]] void raiseMissingCode(const LambdaHolder* holder) {
   if (const auto* error = static_cast<const RuntimeException*>(holder->context.load(std::memory_order_acquire))) throw RuntimeException(*error);
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/infra/SchemaObjects", "A function was called before its code was compiled."));
}

// The entries of a function without code, in the two shapes of compiled functions: (query resources,
// transaction, arguments) and, for table-generating ones, with the query state, thread state and consumer.
void callWithoutCode(void*, void*, void*, const LambdaHolder* holder) { raiseMissingCode(holder); }
void callTableFunctionWithoutCode(void*, void*, void*, void*, void*, void*, const LambdaHolder* holder) { raiseMissingCode(holder); }

}

// Functions read from a stored catalog start empty too; each has its call entry from the start.
Function::Function() noexcept : callEntry(std::make_unique<LambdaHolder>()) { refreshCallEntry(); }

Function::Function(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent,
   UDFFunctionInterface interface, std::string language, std::vector<std::string> body)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, std::move(name), parent), interface(std::move(interface)),
     language(std::move(language)), body(std::move(body)), callEntry(std::make_unique<LambdaHolder>()) {
   // The interface parameter is moved from by now; refreshCallEntry reads the member, whose result
   // type selects the stub.
   refreshCallEntry();
}

// Both fields are stored before the refresh because it reads both. Until it has run, the call
// entry still points at the code or error just replaced, so no call may run in between. With two
// nulls the function raises XX000 again.
void Function::setCode(std::unique_ptr<UDFFunctionCode> newCode, std::unique_ptr<RuntimeException> error) {
   code = std::move(newCode);
   codeError = std::move(error);
   refreshCallEntry();
}

// Statements that call the function do not run while its code changes (its latch is exclusive then).
void Function::refreshCallEntry() {
   // A function that was moved from has given its call entry away.
   if (!callEntry) return;
   // Code that yields no entry point is treated like no code at all.
   if (LambdaHolder* compiled = code ? code->getEntryPoint() : nullptr) {
      callEntry->owner = compiled->owner;
      callEntry->context.store(compiled->context.load(std::memory_order_acquire), std::memory_order_release);
      // Stored last with release order, so that a thread that acquires the new entry address also
      // sees the owner and context belonging to it.
      callEntry->entry.store(compiled->entry.load(std::memory_order_acquire), std::memory_order_release);
      return;
   }
   callEntry->owner = nullptr;
   // A borrowed pointer to codeError, or null if there is none, in which case the stub raises
   // XX000. It must be refreshed whenever codeError is replaced.
   callEntry->context.store(codeError.get(), std::memory_order_release);
   // The stub must match the shape the caller uses, since the holder is the fourth argument in one
   // and the seventh in the other; the wrong stub would read another argument as the holder.
   const void* missing = interface.resultType.entries.empty() ? reinterpret_cast<const void*>(&callWithoutCode)
                                                              : reinterpret_cast<const void*>(&callTableFunctionWithoutCode);
   callEntry->entry.store(missing, std::memory_order_release);
}

Function& Function::operator=(Function&& other) noexcept {
   ScopedLatchableDroppableSchemaEntry::operator=(std::move(other));
   interface = std::move(other.interface);
   language = std::move(other.language);
   body = std::move(other.body);
   code = std::move(other.code);
   codeError = std::move(other.codeError);
   // Only the pointer moves: the entry keeps its address, so callers compiled against it stay
   // valid, and its context still points at the error object moved above. No refresh is needed.
   callEntry = std::move(other.callEntry);
   return *this;
}

Function::~Function() = default;

UserDefinedAggregate::UserDefinedAggregate(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, std::move(name), parent) {}

UserDefinedAggregate& UserDefinedAggregate::operator=(UserDefinedAggregate&& other) noexcept {
   ScopedLatchableDroppableSchemaEntry::operator=(std::move(other));
   argumentTypes = std::move(other.argumentTypes);
   // Types, flag and function ids are copied, so the source keeps them; the functions are named by
   // id and are not touched by the move.
   stateType = other.stateType;
   resultType = other.resultType;
   initialValue = std::move(other.initialValue);
   initialValueNull = other.initialValueNull;
   stepFunction = other.stepFunction;
   finalFunction = other.finalFunction;
   combineFunction = other.combineFunction;
   return *this;
}

UserDefinedAggregate::~UserDefinedAggregate() = default;

Sequence::~Sequence() = default;

UDT::UDT(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent, UDTType kind)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, std::move(name), parent), kind(kind) {}

UDT& UDT::operator=(UDT&& other) noexcept {
   ScopedLatchableDroppableSchemaEntry::operator=(std::move(other));
   kind = other.kind;
   entries = std::move(other.entries);
   // The positions index into entries, so the two have to move together.
   entryPositions = std::move(other.entryPositions);
   structLayout = std::move(other.structLayout);
   return *this;
}

UDT::~UDT() = default;

void UDT::setEntries(std::vector<Column> newEntries) {
   std::unordered_map<std::string, uint32_t> positions;
   // Of duplicate names the last position wins: for a, b, a the map holds a at 2 and b at 1. The
   // map is built before newEntries is moved from.
   for (uint32_t i = 0; i < newEntries.size(); ++i) positions[newEntries[i].name] = i;
   entries = std::move(newEntries);
   entryPositions = std::move(positions);
   // Whoever still shares the old layout keeps it alive; only this type lets go of it.
   structLayout.reset();
}

// The signed 64-bit result holds every uint32_t position and still leaves -1 free for a name that
// is not found.
int64_t UDT::findEntry(const std::string& entryName) const {
   auto found = entryPositions.find(entryName);
   if (found == entryPositions.end()) return -1;
   return found->second;
}

// The output columns start empty and have to be filled in by the caller.
LogicalView::LogicalView(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent, std::string query)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, std::move(name), parent), query(std::move(query)) {}

LogicalView& LogicalView::operator=(LogicalView&& other) noexcept {
   ScopedLatchableDroppableSchemaEntry::operator=(std::move(other));
   attributes = std::move(other.attributes);
   query = std::move(other.query);
   return *this;
}

LogicalView::~LogicalView() = default;

// Columns and constraints are not parameters; they start empty and are set afterwards.
ExternalTable::ExternalTable(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent,
   std::string fileName, ExternalFormatOptions options)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, std::move(name), parent), fileName(std::move(fileName)),
     options(std::move(options)) {}

ExternalTable& ExternalTable::operator=(ExternalTable&& other) noexcept {
   ScopedLatchableDroppableSchemaEntry::operator=(std::move(other));
   fileName = std::move(other.fileName);
   options = std::move(other.options);
   attributes = std::move(other.attributes);
   primaryKeyConstraint = std::move(other.primaryKeyConstraint);
   uniqueConstraints = std::move(other.uniqueConstraints);
   return *this;
}

ExternalTable::~ExternalTable() = default;

}
