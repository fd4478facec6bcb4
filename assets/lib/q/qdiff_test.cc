// Runs Q programs on the ordinary path and on the reference path and
// requires the same outcome of both: generated programs, the test
// programs, the fuzz corpus, the bench programs, and variants of each cut
// short or with one line left out, which reach the error paths in the
// middle of a program.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qgen.h"
#include "assets/lib/q/qreference.h"
#include "assets/lib/q/qtest_diff.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;

// The bound ends every run, so a variant that lost the line advancing its loop stops here instead
// of hanging the test. Both paths must then agree on where they stopped.
constexpr uint64_t kMaxSteps = 200000;

// Reads in binary mode so that line ends and odd bytes of a corpus file reach the interpreter
// unchanged. A file that cannot be opened reads as an empty text.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The programs of a folder with the given extension, by name.
std::vector<fs::path> programsIn(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> found;
  // A missing folder gives an empty list rather than an exception. compareAll turns that into a
  // failure, so a wrong path cannot pass as a test with nothing to compare.
  if (!fs::is_directory(dir)) return found;
  for (const auto& e : fs::directory_iterator(dir)) {
    // An empty extension takes every regular file, which the fuzz corpus relies on. Subfolders are
    // not entered.
    if (e.is_regular_file() && (ext.empty() || e.path().extension() == ext))
      found.push_back(e.path());
  }
  // The order of a directory iteration is unspecified; sorting makes runs meet the files in the
  // same order, so the first failure is repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

// Each piece keeps its own newline, so joining all pieces gives back the exact text. "a\nb" gives
// "a\n" and "b", a last line without newline is kept, and an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// The program itself, the program cut short at a few places, and the
// program without each of its lines in turn.
std::vector<std::string> variantsOf(const std::string& text) {
  // The order fixes the variant number a failure prints: 0 is the whole text, 1 to 7 are the cuts,
  // and 8 + n is the text without its line n, counted from 0.
  std::vector<std::string> v{text};
  // Cuts after one to seven eighths of the bytes, wherever that falls, even inside a word or a
  // string: a text of 80 bytes is cut at 10, 20 and so on up to 70.
  for (size_t k = 1; k < 8; ++k) v.push_back(text.substr(0, text.size() * k / 8));
  std::vector<std::string> lines = linesOf(text);
  // Every line costs one rebuilt copy of the text and two more runs later, so the work grows with
  // the square of the program's length. Keep the test programs short.
  for (size_t skip = 0; skip < lines.size(); ++skip) {
    std::string t;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i != skip) t += lines[i];
    }
    v.push_back(t);
  }
  return v;
}

// Gives each test its own keyword tables, set up before it and freed after it, and holds the two
// comparison loops the tests share. An empty string from qdiff::Compare means that both paths
// agreed.
class QDiffTest : public ::testing::Test {
 protected:
  void SetUp() override { QSymbolsInit(); }
  void TearDown() override { QSymbolsFree(); }

  // Runs each body inside its program (before, the body, after) both ways
  // at each step bound.
  template <size_t N>
  void compareBodies(const char* const (&bodies)[N], const std::string& before,
                     const std::string& after, std::initializer_list<uint64_t> bounds) {
    for (const char* body : bodies) {
      const std::string text = before + body + after;
      for (uint64_t steps : bounds) {
        // The bound counts the steps of the whole program, not of the body alone, so with a small
        // bound the run can end before, inside or after the body.
        std::string d = qdiff::Compare(text, false, steps);
        // EXPECT rather than ASSERT: the bodies are independent, so one difference does not hide
        // those of the bodies after it.
        EXPECT_EQ(d, "") << body << " (bound " << steps << ")";
      }
    }
  }

  // Compares every variant of every file and stops at the first difference, since variants of one
  // text tend to fail together. ASSERT leaves just this method, so a test that calls it twice
  // still makes its second pass.
  void compareAll(const std::vector<fs::path>& files, bool expression) {
    ASSERT_FALSE(files.empty());
    for (const fs::path& f : files) {
      const std::string text = readFile(f);
      std::vector<std::string> variants = variantsOf(text);
      for (size_t i = 0; i < variants.size(); ++i) {
        std::string d = qdiff::Compare(variants[i], expression, kMaxSteps);
        ASSERT_EQ(d, "") << f.filename() << ", variant " << i << ":\n" << variants[i];
      }
    }
  }
};

// The folder that holds testdata, and beside it corpus and bench. The macro must name the folder
// without a trailing slash, or parent_path would give testdata itself.
const fs::path kHere = fs::path(QUORVI_TESTDATA_DIR).parent_path();

TEST_F(QDiffTest, GeneratedPrograms) {
  // The seeds are fixed, so every run tests the same programs, and the seed in a failure message
  // is enough to build the failing one again.
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    const std::string text = qgen::GenerateProgram(seed);
    std::string d = qdiff::Compare(text, false, kMaxSteps);
    ASSERT_EQ(d, "") << "seed " << seed << ":\n" << text;
  }
}

// Statements the compiled forms take, in loops and branches, with the
// values and types that send them back to the parser.
TEST_F(QDiffTest, CompiledStatementsAgreeWithTheParser) {
  // Many bodies pin down how operators group. With a = 5, b = 3, c = 12 and d = 7, a + b & c + d
  // is 8 & 19, which is 0, and a & b < c is 5 & 1, which is 1. Others mix types, divide by zero or
  // leave a block open, and there the error must agree too.
  const char* const kBodies[] = {
      "x = (a * 1103515245 + 12345) & $7FFFFFFF; PRINT(x);",
      "x = a + b & c + d; y = a & b + c; PRINT(x, \" \", y);",
      "x = a << 31 >> 31; y = -a >> 1; z = a >> -1; PRINT(x, \" \", y, \" \", z);",
      "x = a << 40; y = ~a ^ b | c; PRINT(x, \" \", y);",
      "x = -(a - b) * -c; y = NOT a; z = NOT (a - a); PRINT(x, \" \", y, \" \", z);",
      "x = -m; y = ~m; PRINT(x, \" \", y);",
      "x = +a; x++; PRINT(x, \" \", a);",
      "x = ((((a)))) + (b); PRINT(x);",
      "x = a & b < c; y = (a < b) + (c > d); PRINT(x, \" \", y);",
      "x = a BAND b BOR c BXOR d; PRINT(x);",
      "x = (INT) f; PRINT(x);",
      "x = a / (b - b); PRINT(x);",
      "x = a MOD (c - c); PRINT(x);",
      "x = f & a; PRINT(x);",
      "x = -f; PRINT(x);",
      "x = - -a; PRINT(x);",
      "x = (a + b; PRINT(x);",
      "x = (a & 1) == 1 && (b & 2) != 0; y = c > 40 || NOT (d BAND 4); PRINT(x, y);",
      "x = a < b && c < d && a; y = a && b || 0; z = a < (b < c) && d; PRINT(x, y, z);",
      "x = a < (b && c); PRINT(x);",
      "x = a && b / (c - c); PRINT(x);",
      "x = a || f; PRINT(x);",
      "IF (a > 1 && b > 1) x = 1; ENDIF; IF (a > 9 || b < 0) x = 2; ENDIF; PRINT(x);",
      "FOR (i = 0; i < 9 && x < 20; i++) x += i; NEXT; PRINT(x, i);",
      "x = twice(a) == 10 && a > 1; PRINT(x);",
      "g = f * 2.0 - 0.5; g += f; g -= 1.0; g *= -f; g /= 4.0; g++; PRINT(g);",
      "g = f; g--; h = g; PRINT(g, h, -g, +g);",
      "g = f / (f - f); PRINT(g);",
      "g /= 0.0; PRINT(g);",
      "g = f MOD 2.0; PRINT(g);",
      "g = f + a; PRINT(g);",
      "x = f; PRINT(x);",
      "g = a; PRINT(g);",
      "g += 1; PRINT(g);",
      "x = f < 3.0 && a > 1; y = f == 2.5; z = f != f; PRINT(x, y, z);",
      "IF (f) x = 1; ENDIF; PRINT(x);",
      "IF (f > 2.0) x = 1; ENDIF; PRINT(x);",
      "FOR (i = 0; i < 50 && g * g <= 4.0; i++) g = g * 1.5 + 0.01; NEXT; PRINT(i, g);",
      "g = NOT f; PRINT(g);",
      "g = ~f; PRINT(g);",
      "g = f & f; PRINT(g);",
      "x = f && a; PRINT(x);",
      "k = 1.0; PRINT(k);",
      "PRINT(shadow(1), shadow(2), shadow(1), shadow(3), a);",
      "FOR (i = 0; i < 4; i++) x += shadow(i); NEXT; PRINT(x, a);",
      "x = a == twice(b) - 1 && (b || c); PRINT(x);",
      "FOR (i = 0; i < 5; i++) IF (i & 1) x += i; ELSE x -= i; ENDIF; NEXT; PRINT(x);",
      "FOR (i = 0; i < 4; i++) IF (i == 2) BREAK; ENDIF; x = x << 1 | i; NEXT; PRINT(x, i);",
      "REPEAT x++; UNTIL (x < 7); PRINT(x);",
      "REPEAT x++; IF (x > 3) BREAK; ENDIF; UNTIL (1); PRINT(x);",
      "FOR (i = 0; i < 3; i++) x += arr[i] ^ i; NEXT; PRINT(x);",
      "FOR (i = 0; i < 3; i++) x += arr[i + 5]; NEXT; PRINT(x);",
      "IF (a > 1) x = 1; ELSE x = 2; PRINT(x);",
      "ENDIF; PRINT(1);",
      "ELSE; PRINT(1);",
      "NEXT; PRINT(1);",
      "UNTIL (1); PRINT(1);",
      "FOR (i = 0; i < 3; i = i + 1) x = x * 3; NEXT; FOR (i = 9; i > 7; i--) x--; NEXT; PRINT(x);",
      "FOR (i = 0; i < 3; i++) m = m / 2; NEXT; PRINT(m);",
      "FOR (i = 0; i < 100; i++) x += i; NEXT; PRINT(x);",
  };
  // The names every body may use. m is the smallest INT, for negation and division at the edge of
  // the range; arr has three elements, so arr[i + 5] lies outside. shadow declares a local a over
  // the global just when k is above 1, so one call site meets different variables from call to
  // call. The closing PRINT shows whether the run is still sound after the body.
  compareBodies(kBodies,
                "INT a = 5, b = 3, c = 12, d = 7, m = -2147483647 - 1;\n"
                "DOUBLE f = 2.5, g = 0.0, h;\n"
                "CONST DOUBLE k = 3.0;\n"
                "INT arr[3];\n"
                "FUNCTION INT twice(INT n)\n  RETURN n + n;\nENDFUNCTION;\n"
                "FUNCTION INT shadow(INT k)\n  INT r = a + k;\n  IF (k > 1)\n    INT a = 100;\n"
                "  ENDIF;\n  r = r + a;\n  a++;\n  RETURN r;\nENDFUNCTION;\n"
                "FUNCTION VOID main(VOID)\n  INT x = 0, y = 0, z = 0, i = 0;\n  ",
                "\n  PRINT(twice(a) + twice(b));\nENDFUNCTION;\n",
                {kMaxSteps, uint64_t{12}, uint64_t{40}});
}

// Declarations of locals in a function called again and again: fresh
// names, names taken twice, hidden globals, initialisers that stop the run
// after the variable is there, and a frame that runs out of slots.
TEST_F(QDiffTest, LocalDeclarationsAgreeWithTheParser) {
  // Each body runs in f with n = 0, 1, 2 and 3, so a declaration is met first fresh and then
  // again. a / (n - 1) works in the first call and divides by zero in the second; arr[n] leaves
  // the array in the fourth.
  const char* const kBodies[] = {
      "INT r = n * 3 + a; x = r;",
      "INT r; r = n; INT q = r MOD 2; x = r + q;",
      "INT a = a + n; a++; x = a;",
      "IF (n > 1) INT r = n; x = r; ENDIF; x += n;",
      "FOR (i = 0; i < 3; i++) INT t = i; x += t; NEXT;",
      "INT r = n; INT r = 1;",
      "INT r = a / (n - 1); x = r;",
      "INT r = g; x = r;",
      "INT r = g > 1.0; x = r;",
      "INT r = arr[n]; x = r;",
      "INT r = twice(n); x = r;",
      "DECLARE INT r = n; COUNTER c = r + 1; x = c;",
      "INT twice = n;",
      "INT r = x = n + 1; x += r;",
      "INT r = n\n  x = r;",
      "INT r = n;; x = r;",
      "INT r = n, q = r; x = q;",
      "x = deep(n);",
  };
  // deep calls itself until n reaches 60, so deep(0) has 61 calls open at once, each with its own
  // r. This is the body that presses on the room for local variables.
  compareBodies(
      kBodies,
      "INT a = 5;\nDOUBLE g = 2.5;\nINT arr[3];\nTYPEDEF INT counter;\n"
      "FUNCTION INT twice(INT n)\n  RETURN n + n;\nENDFUNCTION;\n"
      "FUNCTION INT deep(INT n)\n  INT r = n;\n  IF (n < 60)\n    r = deep(n + 1);\n"
      "  ENDIF;\n  RETURN r;\nENDFUNCTION;\n"
      "FUNCTION INT f(INT n)\n  INT x = 0, i = 0;\n  ",
      "\n  RETURN x;\nENDFUNCTION;\n"
      "FUNCTION VOID main(VOID)\n  INT k, s = 0;\n"
      "  FOR (k = 0; k < 4; k++)\n    s += f(k);\n  NEXT;\n  PRINT(s, \" \", a);\nENDFUNCTION;\n",
      {kMaxSteps, uint64_t{12}, uint64_t{40}});
}

// Loops whose statements run as blocks: conditions and steps that call
// functions with names of their own, loops inside loops, a way out
// through a statement a block does not hold and back in, a zero divisor or
// an element outside its array late in a loop, and step bounds that end
// the run inside a block.
TEST_F(QDiffTest, BlocksAgreeWithTheParser) {
  // The faults come late on purpose, once the loop has repeated: 100 / (5 - i) runs five times and
  // divides by zero at i = 5, and arr[i] leaves its five elements at the same count.
  const char* const kBodies[] = {
      "FOR (i = 0; i < 50; i++) x += i; y = y ^ x; NEXT;",
      "FOR (i = 0; i < same(6); i++) x += i; NEXT;",
      "FOR (i = 0; i < same(6); i++) x = x * 3 + i; y = y + x * 2; NEXT;",
      "FOR (i = 0; i < 6; i = same(i) + 1) x = x * 3 + i; NEXT;",
      "FOR (i = 0; i < 6; i = same(i) + 1) x += i; NEXT;",
      "FOR (i = 0; i < 6; i++) x += same(i); y++; NEXT;",
      "FOR (i = 0; i < 4; i++) FOR (j = 0; j < i; j++) x += j; NEXT; y += x; NEXT;",
      "FOR (i = 0; i < 4; i++) j = 0; REPEAT j++; x += j; UNTIL (j < i); NEXT;",
      "FOR (i = 0; i < 9; i++) IF (i MOD 3 == 0) x++; ELSE y++; ENDIF; NEXT;",
      "FOR (i = 0; i < 9; i++) PRINT(i); x += i; NEXT;",
      "FOR (i = 0; i < 9; i++) x += 100 / (5 - i); NEXT;",
      "FOR (i = 0; i < 9; i++) x += arr[i]; NEXT;",
      "FOR (i = 0; i < 9; i++) arr[i] = i; NEXT;",
      "FOR (i = 0; i < 9; i++) IF (i == 4) BREAK; ENDIF; x += i; NEXT;",
      "FOR (i = 0; i < 9; i++) x += i; IF (x > 10) i = 20; ENDIF; NEXT;",
      "FOR (i = 0; i < 3; i++) x += i; NEXT; FOR (i = 0; i < 3; i++) y -= i; NEXT;",
      "FOR (i = 0; i < 5; i++) c = c * 1.5 + 0.25; IF (c > 4.0) c = c / 2.0; ENDIF; NEXT;",
      "FOR (i = 0; i < 5; i++) x += i; IF (i == 2) INT w = i; x += w; ENDIF; NEXT;",
      "REPEAT x++; IF (x == 3) y = x; ENDIF; UNTIL (x < 6);",
      "FOR (i = 0; i < 5; i++) x += k; NEXT;",
      "FOR (i = 0; i < 5; i++) k += 1; NEXT;",
      "FOR (i = 0; i < 5; i++) IF (c) x++; ENDIF; NEXT;",
  };
  // same returns its argument while using locals x, i and j named like the caller's: for 6 its
  // loop makes i 1, and 6 + 1 - 1 is 6. A value written to the wrong frame would show in the
  // PRINT. The bounds 255 and 300 add stops further into the longer loops.
  compareBodies(kBodies,
                "CONST INT k = 3;\nINT arr[5];\nDOUBLE c = 1.0;\n"
                "FUNCTION INT same(INT n)\n  INT x = n, i = 0, j;\n"
                "  FOR (j = 0; j < 2; j++) i += j; NEXT;\n  RETURN x + i - 1;\nENDFUNCTION;\n"
                "FUNCTION VOID main(VOID)\n  INT x = 0, y = 0, i = 0, j = 0;\n  ",
                "\n  PRINT(x, \" \", y, \" \", i, \" \", c);\nENDFUNCTION;\n",
                {kMaxSteps, uint64_t{12}, uint64_t{40}, uint64_t{255}, uint64_t{300}});
}

// Blocks, jumps, returns and calls the compiled forms take, each also
// where it must hand the statement back to the parser: a full jump stack,
// a wrong return type, a missing or surplus argument, a block left open.
TEST_F(QDiffTest, CompiledBlocksAndCallsAgreeWithTheParser) {
  // n takes the values 0 to 3 here as well, so conditions such as n > 1 go both ways within one
  // run. nest keeps one FOR open in each call with n above 0, so nest(15), nest(17) and nest(25)
  // hold 15, 17 and 25 loops open at the deepest point.
  const char* const kBodies[] = {
      "DOCASE (n == 1) x = 1; CASE (n > 0) x += 2; OTHERWISE x = 9; ENDCASE;",
      "DOCASE (n > 5) x = 1; OTHERWISE x = 2; ENDCASE; DOCASE (n < 5) x += 4; ENDCASE;",
      "DOCASE (n) x = 1; BREAK; x = 5; ENDCASE; x += 10;",
      "DOCASE (g) x = 1; ENDCASE;",
      "CASE (1) x = 1; ENDCASE;",
      "OTHERWISE x = 1;",
      "ENDCASE;",
      "DOCASE (n == 2) x = 1;",
      "FOR (i = 0; i < 9; i++) DOCASE (i == n) BREAK; ENDCASE; x += i; NEXT;",
      "FOR (i = 0; i < 9; i++) IF (i > n) BREAK; ENDIF; x += i; NEXT;",
      "REPEAT x++; IF (x > n) BREAK; ENDIF; UNTIL (1);",
      "REPEAT x++; DOCASE (x > n) BREAK; ENDCASE; UNTIL (x < n + 3); x += 100;",
      "BREAK;",
      "IIF (n > 1; x = 1; x = 2); IIF (n; x += 10; x += 20);",
      "IIF (g; x = 1; x = 2);",
      "IIF (n > 1; x = n / (n - n); x = 2);",
      "FOR (i = 0; i < 3; i++) IIF (i & 1; x += i; x -= i); NEXT;",
      "FOR (i = 0; i < 3; i++) FOR (j = 0; j < 3; j++) x += i * j; NEXT; NEXT;",
      "FOR (i = n / (n - n); i < 3; i++) x++; NEXT;",
      "FOR (i = 0; i < 3; i++) x += nest(15); NEXT;",
      "x = nest(17);",
      "x = nest(25);",
      "g = half(g); s = text(n); h2 = small((SHORT) n); x = g > 1.0;",
      "FOR (i = 0; i < 3; i++) g += half(g); NEXT; x = g > 1.0;",
      "x = wrong(n);",
      "x = typed(n);",
      "x = twice(n, n) + twice(g);",
      "x = twice();",
      "FOR (i = 0; i < 3; i++) x += twice(i) + add(i, twice(i)); NEXT;",
      "x = add(n, n + 1, n + 2);",
      "x = add(g, n);",
      "DOUBLE d = g * 1.5, e; SHORT t = (SHORT) n; STRING u = \"a\"; x = d > 1.0; PRINT(d, e, t, u);",
      "CONST INT c = n + 1; x = c; c = 2;",
      "CONST INT c;",
      "INT p = n, q = p + 1, r = q * 2; x = r;",
      "INT p = n, p = 1;",
      "INT p = n, x = 1;",
      "DOUBLE d = n;",
      "CHAR b; DATE t; TIME m; x = 1; PRINT(b, t, m);",
      "FOR (i = 0; i < 3; i++) DOUBLE d = g * 0.5; g += d; NEXT;",
      "DOUBLE d = g * 0.5; g += d; x = d > 1.0;",
  };
  // wrong returns a DOUBLE from an INT function, and typed reaches its end without RETURN unless n
  // is above 2. noop leaves early for n from 1 to 3 and runs to its end for 0. main prints g and
  // s, so changes a body makes to the globals are compared as well.
  compareBodies(
      kBodies,
      "DOUBLE g = 2.5, h;\nSTRING s;\nSHORT h2;\n"
      "FUNCTION INT twice(INT n)\n  RETURN n + n;\nENDFUNCTION;\n"
      "FUNCTION INT add(INT a, INT b)\n  RETURN a + b;\nENDFUNCTION;\n"
      "FUNCTION DOUBLE half(DOUBLE d)\n  RETURN d / 2.0;\nENDFUNCTION;\n"
      "FUNCTION STRING text(INT n)\n  IF (n > 1) RETURN \"big\"; ENDIF;\n  RETURN \"small\";\n"
      "ENDFUNCTION;\n"
      "FUNCTION SHORT small(SHORT n)\n  RETURN n;\nENDFUNCTION;\n"
      "FUNCTION INT wrong(INT n)\n  RETURN g;\nENDFUNCTION;\n"
      "FUNCTION INT typed(INT n)\n  IF (n > 2) RETURN n; ENDIF;\nENDFUNCTION;\n"
      "FUNCTION INT nest(INT n)\n  INT i, x = 0;\n  IF (n > 0)\n"
      "    FOR (i = 0; i < 1; i++) x = nest(n - 1) + 1; NEXT;\n  ENDIF;\n  RETURN x;\n"
      "ENDFUNCTION;\n"
      "FUNCTION VOID noop(INT n)\n  IF (n) RETURN; ENDIF;\nENDFUNCTION;\n"
      "FUNCTION INT f(INT n)\n  INT x = 0, i = 0, j = 0;\n  ",
      "\n  noop(n);\n  RETURN x;\nENDFUNCTION;\n"
      "FUNCTION VOID main(VOID)\n  INT k, sum = 0;\n"
      "  FOR (k = 0; k < 4; k++)\n    sum += f(k);\n  NEXT;\n  PRINT(sum, \" \", g, \" \", s);\n"
      "ENDFUNCTION;\n",
      {kMaxSteps, uint64_t{12}, uint64_t{40}});
}

TEST_F(QDiffTest, TestProgramsAndTheirVariants) {
  compareAll(programsIn(QUORVI_TESTDATA_DIR, ".q"), false);
}

TEST_F(QDiffTest, TestExpressionsAndTheirVariants) {
  compareAll(programsIn(QUORVI_TESTDATA_DIR, ".expr"), true);
}

TEST_F(QDiffTest, FuzzCorpusAsProgramsAndExpressions) {
  // Corpus files carry no fixed extension, hence the empty one. Each is run both ways, as the fuzz
  // target runs its input.
  std::vector<fs::path> corpus = programsIn(kHere / "corpus" / "q_fuzz", "");
  compareAll(corpus, false);
  compareAll(corpus, true);
}

TEST_F(QDiffTest, BenchProgramsAndTheirVariants) {
  compareAll(programsIn(kHere / "bench", ".q"), false);
}

// The token cache, fast forms and compiled statements of a program hold at
// most 32 bytes per byte of its text, besides a fixed kilobyte (the tables
// every text has, which dominate for a text of a few bytes).
TEST_F(QDiffTest, CompiledFormStaysWithin32BytesPerTextByte) {
  std::vector<std::string> texts;
  for (const fs::path& f : programsIn(QUORVI_TESTDATA_DIR, ".q")) texts.push_back(readFile(f));
  for (const fs::path& f : programsIn(kHere / "corpus" / "q_fuzz", ""))
    texts.push_back(readFile(f));
  for (const fs::path& f : programsIn(kHere / "bench", ".q")) texts.push_back(readFile(f));
  for (uint32_t seed = 1; seed <= 300; ++seed) texts.push_back(qgen::GenerateProgram(seed));
  double worst = 0;
  size_t worstSize = 0;
  for (const std::string& text : texts) {
    // A fresh interpreter for each text, so the bytes measured belong to that text alone.
    QInterpreter* q = QCreate();
    ASSERT_NE(q, nullptr);
    QSetRunLimit(q, kMaxSteps, 0);
    {
      // The capture lasts for the run only; it ends with this block, before the checks and the
      // summary below write anything.
      qdiff::Capture capture;
      QRunText(q, text.c_str(), 0);
    }
    // Must be read before QDestroy, which ends the interpreter that holds the compiled form.
    size_t bytes = QCompiledFormBytes(q);
    QDestroy(q);
    // Clears the globals this text declared, so the next one does not start with them.
    QGlobalsReset();
    // A text of 100 bytes may take 32 * 101 + 1024 = 4256 bytes. The added 1 keeps a share for an
    // empty text too.
    EXPECT_LE(bytes, 32 * (text.size() + 1) + 1024) << text;
    double ratio = static_cast<double>(bytes) / static_cast<double>(text.size());
    // Short texts are left out since the fixed tables would dominate their ratio. The size test
    // also drops an empty text, whose division by zero above gives no usable number.
    if (text.size() >= 200 && ratio > worst) {
      worst = ratio;
      worstSize = text.size();
    }
  }
  // The worst ratio is printed for information and decides nothing; the check above is what can
  // fail.
  std::printf(
      "largest compiled form of a text of 200 bytes or more: %.1f bytes per text byte"
      " (a text of %zu bytes)\n",
      worst, worstSize);
}

}  // namespace
