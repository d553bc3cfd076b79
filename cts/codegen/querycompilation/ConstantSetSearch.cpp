// The search of a value among sorted constants in generated code: a loop that halves the range of a table of the
// constants in the unit's data, then one equality test.
#include "cts/codegen/querycompilation/ConstantSetSearch.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstring>
#include <string>

namespace norda::codegen {

namespace {

// The constants as the search reads them: one element of the value's IR kind each; for run-time strings three
// words each, the string's two words with the second one an offset into the characters of the longer strings
// and the third one 1 where it is. The last constant is stored twice, so that the end may be read.
struct ConstantTable {
   // Set before bytes() is called, because it decides the width at which the words are packed;
   // elementAt later loads with the same kind, so the two must agree.
   uint8_t kind = ir::Type::Void;
   // One word per integer or double, two per Fixed128, three per string; the multipliers in
   // elementAt rely on these counts.
   std::vector<uint64_t> words;
   // The long strings back to back without separators; each string's length is in its first word,
   // not here.
   std::string characters;

   // The type is that of the tested value, not the constant's own, so that all elements get one
   // layout whatever types the constants were written in.
   void add(const norda::SqlValue& constant, Type type) {
      switch (type.getBasicType()) {
         case BasicType::Int16:
         case BasicType::Int32:
         case BasicType::UInt32:
         case BasicType::Int64:
         // Narrow values are widened here and cut again by bytes(): an Int16 of -2 becomes the
         // word 0xFFFFFFFFFFFFFFFE, of which the two low bytes FE FF are kept.
         case BasicType::UInt64: words.push_back(static_cast<uint64_t>(constant.getIntegerValue(type))); break;
         case BasicType::Double: {
            double number = constant.getDoubleValue();
            uint64_t bits;
            std::memcpy(&bits, &number, sizeof(bits));
            words.push_back(bits);
            break;
         }
         // Low word first, the order in which elementAt hands the two words to constructD128.
         case BasicType::Fixed128: words.insert(words.end(), {constant.getData().low, constant.getData().high}); break;
         case BasicType::Varlen: {
            const std::string& text = constant.getPayload();
            RuntimeString string = RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()));
            if (string.isInline()) {
               // An inline string carries its characters in its own two words, so they can be
               // copied as they are.
               words.insert(words.end(), {string.words[0], string.words[1], 0});
            } else {
               // The offset is the size before this text is appended, so this line must precede
               // the append: long strings of 20 and 30 bytes get the offsets 0 and 20. An address
               // would be useless here, as the characters move while the buffer grows and end up
               // in the unit's data.
               words.insert(words.end(), {string.words[0], characters.size(), 1});
               characters += text;
            }
            break;
         }
         default: RuntimeException::throwAssertionFailed("a constant of a type the search does not read");
      }
   }

   // The bytes of the elements: narrow integers packed at their own width.
   std::vector<uint8_t> bytes() const {
      std::vector<uint8_t> out;
      // All other kinds take whole words, so a 128-bit element simply becomes two or three
      // neighbouring words.
      size_t width = kind == ir::Type::Int16 ? 2 : kind == ir::Type::Int32 ? 4 : 8;
      for (uint64_t word : words) {
         uint8_t raw[8];
         std::memcpy(raw, &word, sizeof(raw));
         // Takes the first bytes of the word in memory, which are its low-order ones on a
         // little-endian machine.
         out.insert(out.end(), raw, raw + width);
      }
      return out;
   }
};

}

// Needs at least one constant, in ascending order under the comparison emitted below. Code is
// emitted from the current insert block onwards, and the insert block is left where the result is
// available, so the caller can go on emitting there.
ir::IRValue emitConstantSetSearch(CodeGen& codegen, const algebra::Expression& expression, const SqlValue& value,
                                  std::span<const norda::SqlValue* const> sorted) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   auto newBlock = [&](const char* name) { return values::BasicBlock::inFunction(codegen, name, function).getId(); };
   Type plain = value.type.withNullable(false);
   ConstantTable table;
   table.kind = SqlValue::getIRKind(plain);
   for (const norda::SqlValue* constant : sorted) table.add(*constant, plain);
   // A value above all constants ends the search at index count; this copy makes the unconditional
   // load at that index stay within the table.
   table.add(*sorted.back(), plain);
   std::vector<uint8_t> bytes = table.bytes();
   ir::IRValue elements = builder.addGlobalData(ir::Type::Int8, bytes.data(), bytes.size(), 16, "constantSet");
   // Without long strings there is no second table, and elementAt leaves out the test of the third
   // word.
   ir::IRValue characters = table.characters.empty() ? ir::IRValue::None
                                                     : builder.addGlobalData(ir::Type::Int8, table.characters.data(), table.characters.size(), 1, "constantSetTexts");
   // The element at the 64-bit index, as a value of the tested value's type.
   auto elementAt = [&](ir::IRValue index) {
      SqlValue element;
      element.type = plain;
      auto word = [&](ir::IRValue position) {
         const ir::IRValue path[] = {position};
         return builder.load(ir::Type(ir::Type::Int64), builder.gep(ir::Type(ir::Type::Int64), elements, path), {});
      };
      // Strings and Fixed128 share the 128-bit kind but differ in stride, so the basic type has to
      // decide: the string at index 2 starts at word 6, the number at index 2 at word 4.
      if (table.kind == ir::Type::Data128 && plain.getBasicType() == BasicType::Varlen) {
         ir::IRValue first = builder.mul(index, builder.constInt64(3));
         ir::IRValue header = word(first);
         ir::IRValue body = word(builder.add(first, builder.constInt64(1)));
         if (characters != ir::IRValue::None) {
            ir::IRValue offset = builder.isNotZero(word(builder.add(first, builder.constInt64(2))));
            // Turns the offset into an address at run time. The sum is computed for inline strings
            // too, but the select then keeps their original second word.
            body = builder.select(offset, builder.add(builder.ptr2int(characters), body), body);
         }
         element.data = {&codegen, builder.constructD128(header, body)};
      } else if (table.kind == ir::Type::Data128) {
         ir::IRValue first = builder.mul(index, builder.constInt64(2));
         element.data = {&codegen, builder.constructD128(word(first), word(builder.add(first, builder.constInt64(1))))};
      } else {
         const ir::IRValue path[] = {index};
         auto kind = static_cast<ir::Type::Kind>(table.kind);
         element.data = {&codegen, builder.load(ir::Type(kind), builder.gep(ir::Type(kind), elements, path), {})};
      }
      return element;
   };
   // A NULL value matches nothing; past this test the comparisons need no NULL handling.
   SqlValue present = value;
   present.nullIndicator = values::RawValue{};
   present.type = plain;
   bool nullable = value.nullIndicator.value != ir::IRValue::None;
   // Created only for a value that can be NULL; otherwise the search is emitted straight into the
   // current block and needs no merge at the end.
   ir::BlockId noMatch = nullable ? newBlock("constantSetNullValue") : ir::BlockId();
   if (nullable) {
      ir::BlockId search = newBlock("constantSetSearch");
      codegen.condBr(values::UInt1(values::RawValue{&codegen, value.nullIndicator.value}), noMatch, search);
      codegen.setInsertBlock(search);
   }
   // The first constant not below the value, by halving [low, high).
   ir::BlockId entry = codegen.getCurrentBlock();
   // With the constants 10, 20, 30, 40 and the value 30, the range goes from [0, 4) to [0, 2) to
   // [2, 2), and element 2 is equal. The value 50 gives [3, 4), then [4, 4), where the copy of 40
   // is read and differs.
   ir::BlockId head = newBlock("constantSetHalve"), step = newBlock("constantSetStep"), last = newBlock("constantSetFirstNotBelow");
   ir::IRValue count = builder.constInt64(static_cast<int64_t>(sorted.size()));
   codegen.br(head);
   codegen.setInsertBlock(head);
   values::RawValue low = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "low");
   values::RawValue high = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "high");
   codegen.setPhiIncoming(low, 0, {&codegen, builder.constInt64(0)}, entry);
   codegen.setPhiIncoming(high, 0, {&codegen, count}, entry);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.slt(low.value, high.value)}), step, last);
   codegen.setInsertBlock(step);
   // Halving the difference rounds down, so middle stays below high and every step shrinks the
   // range, which ends the loop.
   ir::IRValue middle = builder.add(low.value, builder.lshr(builder.sub(high.value, low.value), builder.constInt64(1)));
   ir::IRValue below = emitIsTrue(codegen, emitValueComparison(codegen, expression, TypeLogic::ComparisonMode::Less, elementAt(middle), present));
   // The comparison may have opened blocks of its own, so the back edge starts at the block
   // current now, which need not be the step block.
   ir::BlockId stepEnd = codegen.getCurrentBlock();
   // A constant below the value is excluded with everything before it; otherwise middle may itself
   // be the answer and stays reachable as the new high.
   codegen.setPhiIncoming(low, 1, {&codegen, builder.select(below, builder.add(middle, builder.constInt64(1)), low.value)}, stepEnd);
   codegen.setPhiIncoming(high, 1, {&codegen, builder.select(below, high.value, middle)}, stepEnd);
   codegen.br(head);
   codegen.setInsertBlock(last);
   ir::IRValue equal = emitIsTrue(codegen, emitValueComparison(codegen, expression, TypeLogic::ComparisonMode::Equal, elementAt(low.value), present));
   // Both sides are computed without a branch; the range test keeps the stored copy at index count
   // from counting as a match.
   ir::IRValue found = builder.bitAnd(builder.slt(low.value, count), equal);
   if (!nullable) return found;
   // Read after the equality test for the same reason as stepEnd: the phi below must name the
   // block that really jumps to it.
   ir::BlockId searched = codegen.getCurrentBlock();
   ir::BlockId done = newBlock("constantSetDone");
   codegen.br(done);
   codegen.setInsertBlock(noMatch);
   codegen.br(done);
   codegen.setInsertBlock(done);
   values::RawValue result = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "constantSetFound");
   codegen.setPhiIncoming(result, 0, {&codegen, found}, searched);
   codegen.setPhiIncoming(result, 1, {&codegen, builder.constInt1(false)}, noMatch);
   return result.value;
}

}
