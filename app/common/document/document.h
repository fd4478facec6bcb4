// The document model in one include: values and iteration, objects and
// arrays with dotted paths, the builder, comparison and traversal, files.
#ifndef QUORVI_APP_COMMON_DOCUMENT_DOCUMENT_H_
#define QUORVI_APP_COMMON_DOCUMENT_DOCUMENT_H_

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsoncompare.h"
#include "app/common/document/bsonfile.h"
#include "app/common/document/bsonobject.h"
#include "app/common/document/bsonvalue.h"

#endif  // QUORVI_APP_COMMON_DOCUMENT_DOCUMENT_H_
