// Value texts of the management protocol: numbers written and read the way
// the protocol's peers do, and value lists (typed pointers) turned into a
// separated text and back.
//
// Integers are read with 32-bit semantics on every machine: a number beyond
// the 32-bit range saturates, and 16-bit and byte targets keep the low bits.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_CNVTEXT_H_
#define QUORVI_ASSETS_LIB_VALTABLE_CNVTEXT_H_

#include <cstdint>
#include <string>

// Value list types beyond the value-table codes 1 to 5 and 7.
#define UML_DOUBLE_ARRAY 8  // count in the type field of the following pair
#define UML_INT32 9
#define UML_UINT32 10

// One pair of a value list; a pair of type 0 ends the list. size is the
// buffer size of a STRING (other types ignore it).
struct UMLValue {
  int32_t type;
  void* data;
  int32_t size;
};

// The values, each followed by the separator; a new text (free() it), or
// null without a list.
char* UMLValuesToText(const UMLValue* pList, char separator);
// Reads the values back in the same order; 1 when every pair was read, 0
// when a field is missing or a type is unknown.
int UMLTextToValues(const UMLValue* pList, char separator, const char* pszText);

namespace uml {

// Appends element i of a numeric value (value-table codes 1 to 6, or
// UML_INT32, UML_UINT32) at p; nothing for a null p. Doubles are written
// with two decimals ("%.2lf") or six ("%f").
void AppendNumber(std::string& out, int32_t type, const void* p, bool twoDecimals);
// Reads a decimal number at the text (white space and a sign may lead) into
// *pOut, saturated at the 32-bit range; the first character after the
// digits, or null (and *pOut unchanged) when no digit follows.
const char* ReadSigned32(const char* pszText, int32_t* pOut);
// The decimal number at the text, as ReadSigned32; 0 when it holds none.
int32_t ToInt32(const char* pszText);
// Reads a number of that type from text into p; false (p unchanged) when
// the text holds no number.
bool ParseNumber(int32_t type, const std::string& text, void* p);
// Copies text into a buffer of size bytes: at most size - 1 characters and
// a terminator. Nothing for size below 1.
void StoreText(const std::string& text, void* p, int32_t size);
// A new malloc'ed copy of the text, or null when memory runs out.
char* NewText(const std::string& text);
// The next field of text from pos up to the separator; false when there is
// no separator left. pos moves past the separator.
bool NextField(const char* pszText, size_t& pos, char separator, std::string& field);

}  // namespace uml

#endif  // QUORVI_ASSETS_LIB_VALTABLE_CNVTEXT_H_
