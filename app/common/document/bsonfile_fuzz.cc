// Fuzz target: whole document files. The input is a file loaded as JSON and
// as BSON; a document that loads is saved as JSON and as BSON, and a save
// that succeeds must load back as the same document.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "app/common/document/bsoncheck.h"
#include "app/common/document/bsonfile.h"
#include "testing/fuzz_check.h"
#include "testing/temp_dir.h"

namespace {

const quorvi::testing::TempDir& Dir() {
  static const quorvi::testing::TempDir dir;
  return dir;
}

void CheckSaves(const quorvi::BSONObject& doc) {
  const std::string json = Dir().File("saved.json");
  if (quorvi::saveJSON(json, doc).ok()) {
    quorvi::BSONObject back;
    QUORVI_FUZZ_CHECK(quorvi::loadJSON(json, &back).ok(), "a saved JSON file loads", doc.toJSON());
    QUORVI_FUZZ_CHECK(quorvi::internal::sameDocument(doc.document().get(), back.document().get()),
                      "a saved JSON file loads as the document saved", doc.toJSON());
  }
  const std::string bson = Dir().File("saved.bson");
  if (quorvi::saveBSON(bson, doc).ok()) {
    quorvi::BSONObject back;
    QUORVI_FUZZ_CHECK(quorvi::loadBSON(bson, &back).ok(), "a saved BSON file loads");
    QUORVI_FUZZ_CHECK(back == doc, "a saved BSON file loads as the same bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      Dir().Write("input", std::string(reinterpret_cast<const char*>(data), size));
  quorvi::BSONObject doc;
  if (quorvi::loadJSON(path, &doc).ok()) {
    // A top-level JSON array loads as a document keyed like an array.
    QUORVI_FUZZ_CHECK(quorvi::internal::misnumberedArrayMember(
                          doc.document().get(), quorvi::internal::startsJsonArray(data, size))
                          .empty(),
                      "a document loaded from JSON keys its array members by index");
    CheckSaves(doc);
  }
  quorvi::BSONObject raw;
  if (quorvi::loadBSON(path, &raw).ok()) CheckSaves(raw);
  return 0;
}
