// Fuzz target: JSON text and raw BSON bytes taken into a document (the first
// input byte chooses which). A document taken in must be well formed all the
// way down, and one read from JSON keys its array members by their index;
// its text forms, validation and lookups run on it. Whether its
// JSON text loads back is the document files target's check (the save's).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsoncheck.h"
#include "app/common/document/bsonobject.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool asJson = (data[0] & 1) == 0;
  ++data;
  --size;
  quorvi::BSONBuilder builder;
  const quorvi::Status status =
      asJson ? builder.fromJSON(std::string(reinterpret_cast<const char*>(data), size).c_str())
             : builder.fromData(data, size);
  if (!status.ok()) return 0;
  const quorvi::BSONObject object = builder.toObject(false);
  QUORVI_FUZZ_CHECK(quorvi::internal::wellFormed(object.document().get(), 101),
                    "a document taken in is well formed");
  // A top-level JSON array is taken as a document keyed like an array.
  QUORVI_FUZZ_CHECK(
      !asJson || quorvi::internal::misnumberedArrayMember(
                     object.document().get(), quorvi::internal::startsJsonArray(data, size))
                     .empty(),
      "a document read from JSON keys its array members by index");
  // Text that is not UTF-8 gives no JSON text (and a save refuses it).
  (void)object.toJSON();
  (void)object.toString(true, true);
  (void)object.validate();
  (void)object.count();
  (void)object.getString("a.b.0", "");
  (void)object.getObject("a", true);
  return 0;
}
