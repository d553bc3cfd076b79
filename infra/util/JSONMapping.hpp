// Two-way mapping of typed records to and from JSON with one field list per record type.
#pragma once

#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONWriter.hpp"

#include <concepts>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace boost::filesystem {
class path;
}

namespace norda {

class LocalizedString;

namespace json {

enum FieldPresence : int {
   // Reading: a missing key is an error.
   Required = 0,
   // Reading: a missing key leaves the member unchanged.
   Optional = 1,
   // As Optional, and the member is not written.
   Omitted = 2
};

class IO;

// Per value type: static input(IO&, T&) reads the value at the IO's cursor, static
// output(IO&, const T&) writes one value through the IO's writer.
template <typename T>
struct ValueIO;

// An archive that reads (over a node tree) or writes (over a document writer) with the same
// field calls. Strict reading refuses keys the mapping did not ask for and repeated keys.
class IO {
   public:
   // Reading: cursor points at the caller's variable holding the node being read. A lenient IO
   // ignores unknown keys and takes the first of repeated ones.
   IO(JSONNode** cursor, void* context, bool lenient);
   // Writing; mappings of secret values write a mask while showSecrets is 0.
   IO(JSONDocWriter& writer, void* context, int showSecrets);
   IO(const IO&) = delete;
   IO& operator=(const IO&) = delete;
   ~IO();

   bool isReading() const { return cursor != nullptr; }
   // The variable holding the node being read.
   JSONNode*& cursorVariable() const { return *cursor; }
   JSONNode& current() const { return **cursor; }
   JSONDocWriter& getWriter() const { return *writer; }
   void* getContext() const { return context; }
   int getShowSecrets() const { return showSecrets; }

   void expectObject();
   void expectArray();
   // Opens the key frame of the object being read (strict reading only).
   void enterObject();
   void noteKey(std::string_view key);
   // Checks the current object's members against the noted keys and closes the frame.
   void leaveObject();

   // Reads or writes one member; returns whether the key was present (always true writing).
   template <typename T>
   bool field(const char* name, T& member, FieldPresence presence = Required);
   // The member of an object being written from a const operation; a reading archive cannot
   // fill it and raises std::logic_error.
   template <typename T>
   bool field(const char* name, const T& member, FieldPresence presence = Required);

   // An unsigned 32-bit member, written as its positive number. Reading refuses a member that is
   // not a number (the node's type error) or not an integer from 0 to 4294967295 (naming the key
   // and the value); the value is left unchanged on every failure. Returns as field does.
   bool uint32Member(const char* name, uint32_t& value, FieldPresence presence = Required);

   int32_t readEnum(const EnumMapper& mapper);
   void writeEnum(const EnumMapper& mapper, int32_t value);

   [[noreturn]] void throwMissingKey(std::string_view key);
   [[noreturn]] void throwUnexpectedKey(std::string_view key);
   [[noreturn]] void throwDuplicatedKey(std::string_view key);

   private:
   struct KeyFrames;

   std::unique_ptr<KeyFrames> keyFrames;
   JSONNode** cursor = nullptr;
   JSONDocWriter* writer = nullptr;
   void* context;
   int showSecrets = 0;
};

[[noreturn]] void throwInvalidDiscriminator(std::string_view value);

// Points the cursor at an object node for the scope's lifetime; "object expected" otherwise.
class ObjectScope {
   public:
   ObjectScope(JSONNode*& cursor, JSONNode& node);
   ObjectScope(const ObjectScope&) = delete;
   ObjectScope& operator=(const ObjectScope&) = delete;
   ~ObjectScope() { cursor = previous; }

   private:
   JSONNode*& cursor;
   JSONNode* previous;
};

template <typename T>
bool IO::field(const char* name, T& member, FieldPresence presence) {
   if (!cursor) {
      if (presence == Omitted) return true;
      writer->objectEntry(name);
      ValueIO<T>::output(*this, member);
      return true;
   }
   noteKey(name);
   JSONNode* object = *cursor;
   JSONNode* child = object->tryFindChild(name);
   if (!child) {
      if (presence == Required) throwMissingKey(name);
      return false;
   }
   *cursor = child;
   ValueIO<T>::input(*this, member);
   *cursor = object;
   return true;
}

template <typename T>
bool IO::field(const char* name, const T& member, FieldPresence presence) {
   if (cursor) throw std::logic_error("a constant member cannot be read");
   return field(name, const_cast<T&>(member), presence);
}

template <>
struct ValueIO<std::string> {
   static void input(IO& io, std::string& value) { value = io.current().readString(); }
   static void output(IO& io, const std::string& value) { io.getWriter().stringValue(value); }
};

template <>
struct ValueIO<bool> {
   static void input(IO& io, bool& value) { value = io.current().readBool(); }
   static void output(IO& io, bool value) { io.getWriter().boolValue(value); }
};

template <>
struct ValueIO<double> {
   static void input(IO& io, double& value) { value = io.current().readDouble(); }
   static void output(IO& io, double value) { io.getWriter().doubleValue(value); }
};

template <>
struct ValueIO<int64_t> {
   static void input(IO& io, int64_t& value) { value = io.current().readInt(); }
   static void output(IO& io, int64_t value) { io.getWriter().intValue(value); }
};

// A one-byte string; any other length reads as the zero byte, which is written as "".
template <>
struct ValueIO<char> {
   static void input(IO& io, char& value);
   static void output(IO& io, char value);
};

// UTF-8 text; conversion failures are the platform's std::system_errors.
template <>
struct ValueIO<boost::filesystem::path> {
   static void input(IO& io, boost::filesystem::path& value);
   static void output(IO& io, const boost::filesystem::path& value);
};

// null for the empty message, else {"original": ..., "translation": ...}.
template <>
struct ValueIO<LocalizedString> {
   static void input(IO& io, LocalizedString& value);
   static void output(IO& io, const LocalizedString& value);
};

// An enumeration maps by name when a function enumMapperOf(E) returning its table is found
// for it (by argument-dependent lookup).
template <typename E>
concept MappedEnum = std::is_enum_v<E> && requires(E e) {
   { enumMapperOf(e) } -> std::convertible_to<const EnumMapper&>;
};

template <MappedEnum E>
struct ValueIO<E> {
   static void input(IO& io, E& value) { value = static_cast<E>(io.readEnum(enumMapperOf(E{}))); }
   static void output(IO& io, E value) { io.writeEnum(enumMapperOf(E{}), static_cast<int32_t>(value)); }
};

}

}
