// Construction and moves of the namespace entries besides tables and streams.
#include "cts/infra/SchemaObjects.hpp"

namespace norda {

Function::Function(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent,
   UDFFunctionInterface interface, std::string language, std::vector<std::string> body)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, std::move(name), parent), interface(std::move(interface)),
     language(std::move(language)), body(std::move(body)) {}

Function& Function::operator=(Function&& other) noexcept {
   ScopedLatchableDroppableSchemaEntry::operator=(std::move(other));
   interface = std::move(other.interface);
   language = std::move(other.language);
   body = std::move(other.body);
   code = std::move(other.code);
   codeError = std::move(other.codeError);
   return *this;
}

Function::~Function() = default;

UserDefinedAggregate::UserDefinedAggregate(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, std::move(name), parent) {}

UserDefinedAggregate& UserDefinedAggregate::operator=(UserDefinedAggregate&& other) noexcept {
   ScopedLatchableDroppableSchemaEntry::operator=(std::move(other));
   argumentTypes = std::move(other.argumentTypes);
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
   entryPositions = std::move(other.entryPositions);
   return *this;
}

UDT::~UDT() = default;

void UDT::setEntries(std::vector<Column> newEntries) {
   std::unordered_map<std::string, uint32_t> positions;
   for (uint32_t i = 0; i < newEntries.size(); ++i) positions[newEntries[i].name] = i;
   entries = std::move(newEntries);
   entryPositions = std::move(positions);
}

int64_t UDT::findEntry(const std::string& entryName) const {
   auto found = entryPositions.find(entryName);
   return found == entryPositions.end() ? -1 : found->second;
}

LogicalView::LogicalView(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent, std::string query)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, std::move(name), parent), query(std::move(query)) {}

LogicalView& LogicalView::operator=(LogicalView&& other) noexcept {
   ScopedLatchableDroppableSchemaEntry::operator=(std::move(other));
   attributes = std::move(other.attributes);
   query = std::move(other.query);
   return *this;
}

LogicalView::~LogicalView() = default;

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
