// The compiled form of a user-defined function, as its catalog entry holds it beside the stored
// body: made by the function's language, replaced as a whole when the function is compiled again.
#pragma once

namespace norda {

struct LambdaHolder;

namespace algebra {
class Expression;
}

class UDFFunctionCode {
   public:
   UDFFunctionCode() = default;
   UDFFunctionCode(const UDFFunctionCode&) = delete;
   UDFFunctionCode& operator=(const UDFFunctionCode&) = delete;
   virtual ~UDFFunctionCode();

   // The expression a call may be replaced by at the call site, its parameters read by position;
   // null when the function has none.
   virtual const algebra::Expression* getInlineExpression() const noexcept = 0;
   // The compiled function that generated code calls with the query resources, the transaction and
   // the argument block of the function's interface; null when the function has none.
   virtual LambdaHolder* getEntryPoint() const noexcept { return nullptr; }
   // Whether the code may change table data, itself or through the functions it calls: a statement calling
   // it then latches the tables the function depends on as their writers.
   virtual bool mayWriteTables() const noexcept { return false; }
};

}
