// Masked password members of JSON mappings.
#include "infra/util/JSONMaskedString.hpp"

namespace norda::json {

void readMaskedString(IO& io, std::string& value) {
   const std::string& text = io.current().readString();
   if (&text != &value) value = text;
}

void writeMaskedString(IO& io, const std::string& value) {
   // The mask has a fixed length, so it tells nothing about the password.
   io.getWriter().stringValue(io.getShowSecrets() != 0 ? std::string_view(value) : std::string_view("****"));
}

bool maskedStringField(IO& io, const char* name, std::string& member, FieldPresence presence) {
   if (!io.isReading()) {
      if (presence == Omitted) return true;
      io.getWriter().objectEntry(name);
      writeMaskedString(io, member);
      return true;
   }
   io.noteKey(name);
   JSONNode*& cursor = io.cursorVariable();
   JSONNode* object = cursor;
   JSONNode* child = object->tryFindChild(name);
   if (!child) {
      if (presence == Required) io.throwMissingKey(name);
      return false;
   }
   // Point the cursor at the member while it is read, and back at the object afterwards.
   struct Restore {
      JSONNode*& cursor;
      JSONNode* object;
      ~Restore() { cursor = object; }
   } restore{cursor, object};
   cursor = child;
   readMaskedString(io, member);
   return true;
}

}
