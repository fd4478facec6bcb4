// Run time of typical Q loops and calls, executed from the program text.
#include <benchmark/benchmark.h>

#include "assets/lib/q/q.h"

namespace {

void runProgram(benchmark::State& state, const char* program) {
  QSymbolsInit();
  QInterpreter* q = QCreate();
  for (auto _ : state) {
    if (!QRunText(q, program, 0)) state.SkipWithError("run failed");
  }
  QDestroy(q);
}

void BM_ForLoopMillionAdds(benchmark::State& state) {
  runProgram(state,
             "FUNCTION VOID main(VOID)\n"
             "  INT i, sum = 0;\n"
             "  FOR (i = 0; i < 1000000; i++)\n"
             "    sum += i;\n"
             "  NEXT;\n"
             "ENDFUNCTION;\n");
}
BENCHMARK(BM_ForLoopMillionAdds)->Unit(benchmark::kMillisecond);

void BM_HundredThousandCalls(benchmark::State& state) {
  runProgram(state,
             "FUNCTION INT add(INT a, INT b)\n"
             "  RETURN a + b;\n"
             "ENDFUNCTION;\n"
             "FUNCTION VOID main(VOID)\n"
             "  INT i, sum = 0;\n"
             "  FOR (i = 0; i < 100000; i++)\n"
             "    sum = add(sum, i);\n"
             "  NEXT;\n"
             "ENDFUNCTION;\n");
}
BENCHMARK(BM_HundredThousandCalls)->Unit(benchmark::kMillisecond);

}  // namespace
