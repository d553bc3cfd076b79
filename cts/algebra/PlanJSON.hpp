// The plan members of the JSON archive: operators, expressions, IUs, types and values in the one plan form.
#pragma once

#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/TypeJSON.hpp"
#include "infra/util/JSONMapping.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class Expression;
class IU;
class Operator;
class OperatorReference;
class SharedOperatorHolder;

using norda::findTypeTag;
using norda::getTypeName;

// Opens an operator's object (indented) with its header; the end calls the writer's hook and closes it.
JSONWriter::State beginOperatorObject(json::IO& io, const Operator& op);
void endOperatorObject(json::IO& io, const Operator& op, const JSONWriter::State& state);

// An IU definition an operator may lack: reading empties the slot first, so that an absent key
// leaves none; writing leaves out an empty slot.
void readOptionalIU(json::IO& io, const char* key, std::unique_ptr<IU>& iu);
void writeOptionalIU(json::IO& io, const char* key, const std::unique_ptr<IU>& iu);

// When the writer compacts constant lists and every element is a constant of one type: writes the entry
// "constants" as {"type": the type, "values": [the bare values, null for NULL]} and returns true; else
// writes nothing and returns false.
bool writeConstantList(json::IO& io, const std::vector<std::unique_ptr<Expression>>& list);

}

namespace norda::json {

// An owned input: its object, or null for an empty slot.
template <>
struct ValueIO<std::unique_ptr<algebra::Operator>> {
   static void input(IO& io, std::unique_ptr<algebra::Operator>& value);
   static void output(IO& io, const std::unique_ptr<algebra::Operator>& value);
};

// A reference by operator id, also to an operator written later.
template <>
struct ValueIO<algebra::OperatorReference> {
   static void input(IO& io, algebra::OperatorReference& value);
   static void output(IO& io, const algebra::OperatorReference& value);
};

// A subplan several places share: the full object at its first occurrence, its operator id at
// every later one; null when empty.
template <>
struct ValueIO<std::shared_ptr<algebra::SharedOperatorHolder>> {
   static void input(IO& io, std::shared_ptr<algebra::SharedOperatorHolder>& value);
   static void output(IO& io, const std::shared_ptr<algebra::SharedOperatorHolder>& value);
};

// An owned expression: its object, or null.
template <>
struct ValueIO<std::unique_ptr<algebra::Expression>> {
   static void input(IO& io, std::unique_ptr<algebra::Expression>& value);
   static void output(IO& io, const std::unique_ptr<algebra::Expression>& value);
};

// An array of expression objects; reading appends.
template <>
struct ValueIO<std::vector<std::unique_ptr<algebra::Expression>>> {
   static void input(IO& io, std::vector<std::unique_ptr<algebra::Expression>>& value);
   static void output(IO& io, const std::vector<std::unique_ptr<algebra::Expression>>& value);
};

// An IU the operator defines: [name, type], or null.
template <>
struct ValueIO<std::unique_ptr<algebra::IU>> {
   static void input(IO& io, std::unique_ptr<algebra::IU>& value);
   static void output(IO& io, const std::unique_ptr<algebra::IU>& value);
};

// An array of IU definitions; reading appends.
template <>
struct ValueIO<std::vector<std::unique_ptr<algebra::IU>>> {
   static void input(IO& io, std::vector<std::unique_ptr<algebra::IU>>& value);
   static void output(IO& io, const std::vector<std::unique_ptr<algebra::IU>>& value);
};

// An IU owned elsewhere: its name, or [name, type] at its first mention.
template <>
struct ValueIO<const algebra::IU*> {
   static void input(IO& io, const algebra::IU*& value);
   static void output(IO& io, const algebra::IU* value);
};

// A collation by name, or null for none.
template <>
struct ValueIO<const Collator*> {
   static void input(IO& io, const Collator*& value);
   static void output(IO& io, const Collator* value);
};

// {"type": type, "null": true (only for NULL), "value": ... by storage class, "value2" for the
// high word of 128-bit values}; a void value writes its type only.
template <>
struct ValueIO<SqlValue> {
   static void input(IO& io, SqlValue& value);
   static void output(IO& io, const SqlValue& value);
};

// An array of collations; reading appends.
template <>
struct ValueIO<std::vector<const Collator*>> {
   static void input(IO& io, std::vector<const Collator*>& value);
   static void output(IO& io, const std::vector<const Collator*>& value);
};

// An array of value objects; reading appends.
template <>
struct ValueIO<std::vector<SqlValue>> {
   static void input(IO& io, std::vector<SqlValue>& value);
   static void output(IO& io, const std::vector<SqlValue>& value);
};

// An array of strings; reading appends.
template <>
struct ValueIO<std::vector<std::string>> {
   static void input(IO& io, std::vector<std::string>& value);
   static void output(IO& io, const std::vector<std::string>& value);
};

}
