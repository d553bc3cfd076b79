// The IR builder's model: record appending with its limits, shared constants and types, functions,
// blocks and run-time function declarations.
#include "ir/IRCodegen.hpp"

#include "infra/util/HashWords.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "ir/RecordLayout.hpp"

#include <algorithm>

namespace norda::codegen::ir {

// Builds an IR unit as one byte stream of records; a value is its record's position in the stream
// plus one. Constants, global data, arguments and function references are appended outside the
// blocks, while appendInstruction also lists its record in the current block, so instruction order
// comes from the block lists and not from the stream. Functions, blocks and types sit in tables
// under 1-based ids. A function has to exist before its blocks, and currentBlock has to be set
// before instructions are appended. PositionInsert and TerminatorDetach reorder list entries and
// leave the records where they are.
Setting<bool> logCompilationDependencies(SettingOptions::Mutable, "log_compilation_dependencies",
                                         "Log compilation dependencies", false);

namespace {

constexpr char modulePath[] = "norda/ir/IRCodegen";
constexpr uint64_t murmurMultiplier = 0xc6a4a7935bd1e995ull;
// Values are 32-bit positions plus one, so the last byte of the stream must lie below 2^32 - 1.
constexpr uint64_t maxStreamBytes = 0xFFFFFFFEull;

// For misuse of the builder by its caller; exceeding a size limit is reported under SQLSTATE 54000
// instead.
[[noreturn]] void raiseInternal(LocalizedString&& message) {
   throw RuntimeException(makeSqlstate("XX000"), std::move(message));
}

// Tags the top byte with opcode and kind, then mixes in the value. A collision costs only an extra
// comparison, because findOrAppendConstant confirms a match with constantEquals.
uint64_t constantHash(Opcode opcode, uint8_t kind, const uint8_t* value) {
   uint64_t hash = (static_cast<uint64_t>(opcode) << 60) | (static_cast<uint64_t>(kind) << 56);
   // Zeroed because the copy fills just the constant's width, and the narrow kinds leave the other
   // bytes untouched.
   uint64_t words[2] = {};
   std::memcpy(words, value, constantWidth(opcode, kind));
   switch (kind) {
      case Type::Int1:
      case Type::Int8: return hash + value[0];
      case Type::Int16: return hash + (words[0] & 0xFFFF);
      case Type::Int32: return hash + (words[0] & 0xFFFFFFFF);
      case Type::Data128: return hash ^ (words[0] * murmurMultiplier) ^ words[1];
      default: return hash ^ words[0];
   }
}

bool constantEquals(RecordView candidate, Opcode opcode, uint8_t kind, const uint8_t* value) {
   if (candidate.opcode() != opcode || candidate.kind() != kind) return false;
   switch (kind) {
      case Type::Int1: return (candidate.u8(6) != 0) == (value[0] != 0);
      // Compared as doubles, so a NaN matches nothing and gets a new record each time. 0.0 and
      // -0.0 compare equal here, but their bits hash differently, so the lookup keeps them as two
      // constants.
      case Type::Float64: {
         double stored;
         std::memcpy(&stored, value, 8);
         return candidate.constantDouble() == stored;
      }
      default: {
         uint8_t stored[16];
         uint32_t width = constantWidth(opcode, kind);
         // The payload of a constant starts at byte 6, after the 4-byte number, the opcode and the
         // kind.
         for (uint32_t i = 0; i < width; ++i) stored[i] = candidate.u8(6 + i);
         return std::memcmp(stored, value, width) == 0;
      }
   }
}

uint64_t globalDataHash(const void* bytes, uint64_t length, uint8_t alignment) {
   // The alignment is hashed too, since the same bytes at another alignment form a separate block
   // of data.
   uint64_t words[2] = {hashBytes(bytes, length, 0), alignment};
   return hashWords(words, words + 2);
}

}

IRCodegen::IRCodegen(bool keepNames) : keepNames(keepNames) {}

void IRCodegen::checkRoom(uint64_t fields, uint64_t nameBytes) const {
   // Both arguments are bounded before they are added, so the sum cannot wrap around in 64 bits.
   // The 7 stands for the 6 header bytes and the NUL after the name.
   if (fields > maxStreamBytes || nameBytes > maxStreamBytes || stream.size() + 7 + fields + nameBytes > maxStreamBytes)
      throw RuntimeException(makeSqlstate("54000"),
                             LocalizedString(modulePath, "The generated code of the query exceeds the IR limit of 4 GiB."));
}

uint32_t IRCodegen::appendRecord(Opcode opcode, uint8_t kind, uint64_t fields, std::string_view name,
                                 uint32_t& counter) {
   // The NUL ends the name in the record, so a name stops at its first NUL.
   name = name.substr(0, name.find('\0'));
   uint64_t nameBytes = keepNames ? name.size() : 0;
   checkRoom(fields, nameBytes);
   uint64_t position = stream.size();
   // Header, fields, name and NUL: an argument record with 4 field bytes and the kept name "ab"
   // takes 6 + 4 + 2 + 1 = 13 bytes. Without keepNames it takes 11.
   uint64_t length = 6 + fields + nameBytes + 1;
   // Growing the stream can move its storage, so callers keep positions and write their fields
   // through put or a fresh data() pointer.
   stream.resize(position + length);
   uint8_t* record = stream.data() + position;
   if (nameBytes) std::memcpy(record + 6 + fields, name.data(), nameBytes);
   uint32_t number = counter++;
   std::memcpy(record, &number, 4);
   record[4] = static_cast<uint8_t>(opcode);
   record[5] = kind;
   return static_cast<uint32_t>(position);
}

const BlockInfo& IRCodegen::currentBlockInfo() const {
   // Block ids are 1-based, so 0 is the state before a block has been chosen.
   if (currentBlock == 0 || currentBlock > blocks.size())
      raiseInternal(LocalizedString(modulePath, "IR was emitted outside of a block."));
   return block(currentBlock);
}

IRFunction IRCodegen::currentFunction() const { return currentBlockInfo().function; }

void IRCodegen::checkFunction(IRFunction function) const {
   auto id = static_cast<uint32_t>(function);
   if (id == 0 || id > functions.size())
      raiseInternal(LocalizedString(modulePath, "The function id {0} does not exist in the IR unit.", id));
}

IRValue IRCodegen::appendInstruction(Opcode opcode, uint8_t kind, uint64_t fields, std::string_view name,
                                     uint32_t& position) {
   BlockInfo& target = currentBlockInfo();
   // Instructions share the counter of the function's arguments, so their numbers continue where
   // the arguments stopped.
   position = appendRecord(opcode, kind, fields, name, function(target.function).valueCount);
   auto value = IRValue{position + 1};
   target.instructions.push_back(value);
   return value;
}

void IRCodegen::checkListLength(size_t length, const char* what) {
   if (length > 255)
      throw RuntimeException(makeSqlstate("54000"),
                             LocalizedString(modulePath, "The generated code has {0} {1}; the IR allows at most 255.",
                                             static_cast<uint64_t>(length), what));
}

uint32_t IRCodegen::registerType(const Type& type) {
   uint64_t hash = type.hash();
   // Different types can share a hash, so the entries found are compared in full before an index
   // is reused.
   auto [begin, end] = typeIndex.equal_range(hash);
   for (auto it = begin; it != end; ++it)
      if (types[it->second - 1] == type) return it->second;
   types.push_back(type);
   auto index = static_cast<uint32_t>(types.size());
   typeIndex.emplace(hash, index);
   return index;
}

IRFunction IRCodegen::defineFunction(std::string_view name, uint8_t resultKind,
                                     std::span<const ParameterInfo> parameters) {
   auto id = static_cast<uint32_t>(functions.size() + 1);
   FunctionInfo info;
   // Room for the underscore and the up to ten digits of a 32-bit id. The suffix keeps equal names
   // apart: "scan" defined as the third function becomes "scan_3". External functions count
   // towards the id as well.
   info.name.reserve(name.size() + 11);
   info.name.append(name).append("_").append(std::to_string(id));
   info.resultKind = resultKind;
   info.parameters.assign(parameters.begin(), parameters.end());
   functions.push_back(std::move(info));
   FunctionInfo& defined = functions.back();
   // Arguments get their records now, before the function has a block, so they appear in no
   // instruction list and are reached through argumentValues.
   for (uint32_t position = 0; position < parameters.size(); ++position) {
      const ParameterInfo& parameter = parameters[position];
      uint32_t at = appendRecord(Opcode::Argument, parameter.kind, 4, parameter.name, defined.valueCount);
      put<uint32_t>(at, 6, position);
      defined.argumentValues.push_back(IRValue{at + 1});
   }
   return IRFunction{id};
}

IRFunction IRCodegen::declareExternalFunction(std::string_view name, uint8_t resultPointerIndex, uint8_t resultKind,
                                              uint8_t resultSigned, std::span<const ParameterInfo> parameters,
                                              const void* nativeAddress, uint32_t flags) {
   // The address is the key that identifies a run-time function, so it is checked before the
   // lookup. The name is kept without an id suffix.
   if (!nativeAddress)
      raiseInternal(LocalizedString(modulePath, "The run-time function {0} has no address.", name));
   if (auto found = externalIndex.find(nativeAddress); found != externalIndex.end()) return found->second;
   FunctionInfo info;
   info.name = name;
   info.resultPointerIndex = resultPointerIndex;
   info.resultKind = resultKind;
   info.resultSigned = resultSigned;
   info.parameters.assign(parameters.begin(), parameters.end());
   info.nativeAddress = nativeAddress;
   info.flags = flags;
   functions.push_back(std::move(info));
   auto id = IRFunction{static_cast<uint32_t>(functions.size())};
   externalIndex.emplace(nativeAddress, id);
   return id;
}

IRValue IRCodegen::getArgument(uint32_t position) const {
   const FunctionInfo& owner = function(currentFunction());
   if (position >= owner.argumentValues.size()) raiseInternal(LocalizedString(modulePath, "invalid vector subscript"));
   return owner.argumentValues[position];
}

IRValue IRCodegen::functionRef(IRFunction referenced) {
   checkFunction(referenced);
   // The reference is cached in the function's entry and numbered from the unit-wide counter, so
   // callers in different functions get the same value.
   if (IRValue known = function(referenced).functionRefValue; known != IRValue::None) return known;
   uint32_t at = appendRecord(Opcode::FunctionRef, Type::Ptr, 4, {}, globalValueCount);
   put<uint32_t>(at, 6, static_cast<uint32_t>(referenced));
   auto value = IRValue{at + 1};
   function(referenced).functionRefValue = value;
   return value;
}

void IRCodegen::addDependency(IRFunction dependency) {
   checkFunction(dependency);
   FunctionInfo& caller = function(currentFunction());
   // The insertion comes first in the condition, so the dependency is recorded even when logging
   // is off. A repeated dependency is not logged again.
   if (!caller.dependencies.insert(dependency).second || !logCompilationDependencies.get()) return;
   logging::Log log(logging::Level::trace, "ir-compilation-dependency");
   if (log.active) {
      auto& writer = log.writer();
      writer.objectEntry("caller");
      writer.stringValue(caller.name);
      writer.objectEntry("callee");
      writer.stringValue(function(dependency).name);
   }
}

BlockId IRCodegen::createBlock(std::string_view name, IRFunction owner) {
   checkFunction(owner);
   FunctionInfo& info = function(owner);
   BlockInfo created;
   // The label counts within the owner, while the id returned below is the block's place in the
   // table of the whole unit. Layout order is held by prev and next, because blocks of several
   // functions may interleave in that table.
   created.label = info.blockCount++;
   if (keepNames) created.name = name;
   created.function = owner;
   created.prev = info.lastBlock;
   blocks.push_back(std::move(created));
   auto id = static_cast<BlockId>(blocks.size());
   if (info.lastBlock != 0) block(info.lastBlock).next = id;
   if (info.firstBlock == 0) info.firstBlock = id;
   info.lastBlock = id;
   return id;
}

// Both blocks must belong to the same function, as only that function's lastBlock is maintained.
// The first block stays put, so firstBlock needs no update. In the layout 1, 2, 3, 4, moving 4
// after 2 gives 1, 2, 4, 3 and makes 3 the last block.
void IRCodegen::moveBlockAfter(BlockId moved, BlockId after) {
   BlockInfo& b = block(moved);
   if (moved == after || b.prev == 0) return;
   FunctionInfo& info = function(b.function);
   block(b.prev).next = b.next;
   if (b.next != 0)
      block(b.next).prev = b.prev;
   else
      info.lastBlock = b.prev;
   // Its next link is read only after the unlinking above, which may just have changed it: if
   // `after` already precedes the moved block, the old order is simply restored.
   BlockInfo& a = block(after);
   b.next = a.next;
   if (a.next != 0)
      block(a.next).prev = moved;
   else
      info.lastBlock = moved;
   a.next = moved;
   b.prev = after;
}

bool IRCodegen::isBlockTerminated() const {
   const BlockInfo& current = currentBlockInfo();
   // Only the last instruction is examined, and an empty block counts as not terminated.
   return !current.instructions.empty() && record(current.instructions.back()).isTerminator();
}

IRCodegen::BlockPosition IRCodegen::currentPosition() const {
   // The index is the current instruction count, so it stays in front of whatever is appended
   // later.
   return BlockPosition{currentBlock, static_cast<uint32_t>(currentBlockInfo().instructions.size())};
}

IRCodegen::PositionInsert::PositionInsert(IRCodegen& codegen, BlockPosition position)
   : codegen(codegen), savedBlock(codegen.currentBlock), position(position) {
   // The index is checked against the present length because the list may have shrunk since the
   // position was taken, for instance while its terminator is detached.
   if (position.block == 0 || position.block > codegen.blocks.size() || position.index > codegen.block(position.block).instructions.size())
      raiseInternal(LocalizedString(modulePath, "IR was emitted outside of a block."));
   codegen.currentBlock = position.block;
   appendedFrom = codegen.block(position.block).instructions.size();
}

IRCodegen::PositionInsert::~PositionInsert() {
   auto& instructions = codegen.block(position.block).instructions;
   // Swaps the two runs in place and keeps the order within each. With index 2, a list a b c d and
   // x y appended by emit, the result is a b x y c d. If nothing was appended, the list stays as
   // it is.
   std::rotate(instructions.begin() + position.index, instructions.begin() + static_cast<std::ptrdiff_t>(appendedFrom), instructions.end());
   codegen.currentBlock = savedBlock;
}

IRCodegen::TerminatorDetach::TerminatorDetach(IRCodegen& codegen, BlockId block)
   : codegen(codegen), savedBlock(codegen.currentBlock) {
   if (block == 0 || block > codegen.blocks.size())
      raiseInternal(LocalizedString(modulePath, "IR was emitted outside of a block."));
   codegen.currentBlock = block;
   auto& instructions = codegen.block(block).instructions;
   // Only the list entry is removed; the record stays in the stream, so the value remains valid
   // and can be put back.
   if (!instructions.empty() && codegen.record(instructions.back()).isTerminator()) {
      terminator = instructions.back();
      instructions.pop_back();
   }
}

IRCodegen::TerminatorDetach::~TerminatorDetach() {
   // The terminator goes to the block that is current now, which is the original one unless emit
   // switched blocks.
   if (terminator != IRValue::None) codegen.block(codegen.currentBlock).instructions.push_back(terminator);
   codegen.currentBlock = savedBlock;
}

IRValue IRCodegen::findOrAppendConstant(Opcode opcode, uint8_t kind, const uint8_t* value, std::string_view name) {
   uint64_t hash = constantHash(opcode, kind, value);
   auto [begin, end] = constantIndex.equal_range(hash);
   for (auto it = begin; it != end; ++it)
      if (constantEquals(record(it->second), opcode, kind, value)) return it->second;
   uint32_t width = constantWidth(opcode, kind);
   uint32_t at = appendRecord(opcode, kind, width, name, globalValueCount);
   // The value is read again after the stream has grown, so it must not point into the stream.
   std::memcpy(stream.data() + at + 6, value, width);
   auto created = IRValue{at + 1};
   constantIndex.emplace(hash, created);
   return created;
}

IRValue IRCodegen::constInt1(bool value, std::string_view name) {
   uint8_t byte = value ? 1 : 0;
   return findOrAppendConstant(Opcode::Const, Type::Int1, &byte, name);
}

IRValue IRCodegen::constInt8(int8_t value, std::string_view name) {
   return findOrAppendConstant(Opcode::Const, Type::Int8, reinterpret_cast<const uint8_t*>(&value), name);
}

IRValue IRCodegen::constInt16(int16_t value, std::string_view name) {
   return findOrAppendConstant(Opcode::Const, Type::Int16, reinterpret_cast<const uint8_t*>(&value), name);
}

IRValue IRCodegen::constInt32(int32_t value, std::string_view name) {
   return findOrAppendConstant(Opcode::Const, Type::Int32, reinterpret_cast<const uint8_t*>(&value), name);
}

IRValue IRCodegen::constInt64(int64_t value, std::string_view name) {
   return findOrAppendConstant(Opcode::Const, Type::Int64, reinterpret_cast<const uint8_t*>(&value), name);
}

IRValue IRCodegen::constFloat64(double value, std::string_view name) {
   return findOrAppendConstant(Opcode::Const, Type::Float64, reinterpret_cast<const uint8_t*>(&value), name);
}

IRValue IRCodegen::constData128(data128_t value, std::string_view name) {
   // Low word first, so it lies at byte 6 of the record and the high word at byte 14.
   uint64_t words[2] = {value.low, value.high};
   return findOrAppendConstant(Opcode::Const, Type::Data128, reinterpret_cast<const uint8_t*>(words), name);
}

IRValue IRCodegen::constPtr(const void* value, std::string_view name) {
   // The address itself is the constant: sharing depends on equal addresses, not on what they
   // point to.
   auto bits = reinterpret_cast<uint64_t>(value);
   return findOrAppendConstant(Opcode::Const, Type::Ptr, reinterpret_cast<const uint8_t*>(&bits), name);
}

IRValue IRCodegen::hdrPtrConstant(uint64_t word, IRValue pointer, std::string_view name) {
   // The second word is the id of the pointer's IR value, widened to 64 bits, not an address; a
   // reader has to follow it to that record. The HdrPtr opcode keeps the constant apart from a
   // plain one with the same 16 bytes.
   uint64_t words[2] = {word, static_cast<uint32_t>(pointer)};
   return findOrAppendConstant(Opcode::HdrPtr, Type::Data128, reinterpret_cast<const uint8_t*>(words), name);
}

// The room check takes the larger of length and 10 + length because the sum can wrap: for a length
// of 2^64 - 1 it would be 9, and the length itself then trips the limit.
IRValue IRCodegen::addGlobalData(uint8_t elementKind, const void* bytes, uint64_t length, uint8_t alignment,
                              std::string_view name) {
   // Before the bytes are read: a length beyond the limit cannot describe a real buffer.
   checkRoom(std::max<uint64_t>(length, 10 + length), keepNames ? name.size() : 0);
   uint64_t hash = globalDataHash(bytes, length, alignment);
   auto [begin, end] = constantIndex.equal_range(hash);
   for (auto it = begin; it != end; ++it) {
      RecordView candidate = record(it->second);
      // The index also holds ordinary constants, so the opcode is tested before the data fields
      // are read. The element kind is not compared, and a shared block keeps that of its first
      // request.
      if (candidate.opcode() == Opcode::GlobalData && candidate.dataLength() == length &&
          candidate.dataAlignment() == alignment && (length == 0 || std::memcmp(candidate.data(), bytes, length) == 0))
         return it->second;
   }
   // The 10 bytes are the element kind at 6, the length at 7 to 14 and the alignment at 15; the
   // data follows from 16.
   uint32_t at = appendRecord(Opcode::GlobalData, Type::Ptr, 10 + length, name, globalValueCount);
   put<uint8_t>(at, 6, elementKind);
   put<uint64_t>(at, 7, length);
   put<uint8_t>(at, 15, alignment);
   // Skipped for empty data, where bytes may be null and memcpy does not accept a null pointer
   // even for zero bytes.
   if (length) std::memcpy(stream.data() + at + 16, bytes, length);
   auto created = IRValue{at + 1};
   constantIndex.emplace(hash, created);
   // Reached only for a new record, so a shared block is listed once.
   globalData.push_back(created);
   return created;
}

}
