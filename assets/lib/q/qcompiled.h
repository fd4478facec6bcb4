// The compiled form of a loaded program's statements: for each statement
// start reached, a record of what it does and where it goes on (its
// condition's expression, the statement after it, the target of the jump
// a false condition or an ELSE makes), for each call reached the keys of
// its arguments and its callee's header, and the targets of every skip
// over tokens made once. Built on first reach, kept for the rest of the run,
// freed with the text. A record or target holds while the keyword tables
// stay as they were (g_qSymbolGeneration), since only keywords steer jumps.
#ifndef QUORVI_ASSETS_LIB_Q_QCOMPILED_H_
#define QUORVI_ASSETS_LIB_Q_QCOMPILED_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/lib/q/qsymbol.h"

// Kinds of compiled statements.
enum QStmtKind : int32_t {
  kQStmtSlow,   // run by the statement interpreter
  kQStmtExpr,   // an expression with a fast form, then ';'
  kQStmtIf,     // IF (fast condition): a = condition, b = where a false one goes
  kQStmtElse,   // ELSE reached in the IF branch: b = the matching ENDIF
  kQStmtEndif,  // ENDIF ;
  kQStmtNext,   // NEXT ;
  kQStmtRepeat,
  kQStmtUntil,        // UNTIL (fast condition) ;: a = condition
  kQStmtReturn,       // RETURN [fast expression] ;: a = expression (-1: none), b = its end
  kQStmtLocal,        // a local declaration of plain values: a = its QLocalDecl
  kQStmtCall,         // not a statement: the arguments of a call, at its '(': a = its QCallSite
  kQStmtEndfunction,  // ENDFUNCTION ;
  kQStmtFor,          // FOR header: a = its QForHeader
  kQStmtDocase,  // DOCASE (fast condition): a = condition, b = the next CASE, OTHERWISE or ENDCASE
  kQStmtCase,    // CASE (fast condition): as DOCASE
  kQStmtOtherwise,  // OTHERWISE: b = the matching ENDCASE
  kQStmtEndcase,    // ENDCASE ;
  kQStmtBreak,      // BREAK ; out of the block kind a: next = after its end
  kQStmtIif,        // IIF statement: a = its QIif
};

struct QStmtRecord {
  uint64_t symbols;  // g_qSymbolGeneration when compiled
  int32_t kind;
  int32_t next;  // key of the statement that follows
  int32_t a;
  int32_t b;
  int32_t block = -2;  // the block holding the statement (qblock.h): -1 none, -2 not known yet
  int32_t step = -1;   // and its step there
};

struct QSkipTarget {
  uint64_t symbols;
  int32_t target;  // key of the token a skip ends on
};

// A parameter of a function header.
struct QParam {
  int32_t kind;  // Q_KIND_GLOBAL or Q_KIND_CONSTANT
  int32_t type;
  int32_t modifier;
  int32_t level;
  int32_t nameKey;  // where its name is scanned from
  std::string name;
};

// A function's header from its return type to ')': what a call binds.
struct QFuncHeader {
  uint64_t symbols;
  bool compiled;  // false: the header is read from the text every call
  int32_t returnType;
  int32_t body;  // key of the body's first token
  std::vector<QParam> params;
  std::vector<uint64_t> layouts;  // by frame start: the layout once bound, 0: not known yet
};

// A name of a local declaration and its initialiser.
struct QLocalName {
  int32_t nameAt;  // where the name stands in the text
  int32_t length;
  int32_t init;     // key of the initialiser's fast expression, -1 for none
  int32_t end;      // key of the token that ends it
  uint64_t layout;  // the frame layout once it is added (see QLocalDecl::layout)
};

// A function-local declaration of plain values of one type: no modifier,
// no array, each initialiser a fast expression.
struct QLocalDecl {
  int32_t kind;  // Q_KIND_GLOBAL or Q_KIND_CONSTANT
  int32_t type;
  uint64_t layout;  // the frame layout the names' layouts follow from, 0: none yet
  std::vector<QLocalName> names;
};

// A FOR header whose initialisation has a fast form.
struct QForHeader {
  int32_t init;  // key of the initialisation
  int32_t cond;  // of the condition
  int32_t step;  // of the step
  int32_t body;  // of the body's first token
  int32_t next;  // of the matching NEXT
};

// An IIF statement whose three expressions have fast forms.
struct QIif {
  int32_t cond;
  int32_t first;
  int32_t second;
  int32_t afterFirst;   // key after ') ;' once the first has run
  int32_t afterSecond;  // and once the second has
};

// The arguments of a call whose every argument has a fast form, and the
// function it called last.
struct QCallSite {
  std::vector<int32_t> args;  // key of each argument's expression
  std::vector<int32_t> ends;  // key of the ',' or ')' after it
  int32_t after;              // key after ')'
  int32_t callee;             // target of the function called last, -1 for none
  QFuncHeader* header;        // its compiled header, or none
};

struct QBlocks;

struct QCompiled {
  std::vector<uint32_t> at;  // per text position: 1 + index of its record, 0 for none
  std::vector<QStmtRecord> records;
  std::unordered_map<uint64_t, QSkipTarget> skips;   // by QSkipKey
  std::unordered_map<int32_t, QFuncHeader> headers;  // by the key of the return type
  // A running declaration or call may hold its part while the parser
  // compiles more, so these parts stay in place.
  std::vector<std::unique_ptr<QLocalDecl>> locals;  // of kQStmtLocal records
  std::vector<std::unique_ptr<QCallSite>> calls;    // of kQStmtCall records
  std::vector<QForHeader> fors;                     // of kQStmtFor records
  std::vector<QIif> iifs;                           // of kQStmtIif records
  QBlocks* blocks = nullptr;                        // blocks of statements (qblock.h)
  // Notes of the expression forms (qfast.h) of expressions that do not
  // begin with a name, whose token keeps none.
  std::unordered_map<int32_t, uint32_t> notes;
};

// A compiled form for a text of textBytes characters; none when memory is
// short (everything is then interpreted).
QCompiled* QCompiledNew(size_t textBytes);
void QCompiledFree(QCompiled* c);
// Bytes the compiled form holds.
size_t QCompiledBytes(const QCompiled* c);

// The record of the statement at key, or none when not compiled yet.
inline QStmtRecord* QCompiledStatement(QCompiled* c, int32_t key) {
  uint32_t i = c->at[static_cast<size_t>(key)];
  return i == 0 ? nullptr : &c->records[i - 1];
}
QStmtRecord* QCompiledAdd(QCompiled* c, int32_t key, const QStmtRecord& r);

// A skip is known by where it starts and the two token codes it looks for.
inline uint64_t QSkipKey(int32_t open, int32_t close, int32_t start) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(open)) << 48) |
         (static_cast<uint64_t>(static_cast<uint16_t>(close)) << 32) | static_cast<uint32_t>(start);
}

#endif  // QUORVI_ASSETS_LIB_Q_QCOMPILED_H_
