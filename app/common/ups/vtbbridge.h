// Writes a value carried by a document into a UPS value-table entry: the
// document's member "value" holds one value or an array of values, which are
// converted to the entry's type and copied into its storage.
#ifndef QUORVI_APP_COMMON_UPS_VTBBRIDGE_H_
#define QUORVI_APP_COMMON_UPS_VTBBRIDGE_H_

#include <cstdint>

#include "app/common/document/bsonobject.h"
#include "app/common/status.h"

namespace quorvi {

// Numeric entries of one element take a single value, larger ones an array
// (members past the entry's elements are ignored; elements past the array's
// members, and a final partial element, keep their bytes). BYTE and STRING
// entries take a text, cut to the entry's size - 1 and NUL-padded. The
// storage is written only after the whole document was read.
Status writeValTableEntry(uint32_t varId, const BSONObject& doc);

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_UPS_VTBBRIDGE_H_
