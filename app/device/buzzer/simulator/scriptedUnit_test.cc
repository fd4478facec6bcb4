// A scripted unit on a real pseudo-terminal: its host functions seen from
// the device's side of the line, its script errors and its stop.
#include "app/device/buzzer/simulator/scriptedUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/device/buzzer/simulator/deviceLine.h"
#include "app/device/buzzer/simulator/simulation.h"
#include "testing/temp_dir.h"

namespace quorvi {
namespace buzzer {
namespace {

using Millis = std::chrono::milliseconds;

// Generous bound for things that happen at once; only a broken unit waits it out.
constexpr Millis kPatience(10000);

// Builds the script in memory, without going through loadUnitScript().
UnitScript scriptOf(const std::string& text, const std::map<std::string, int32_t>& settings = {}) {
  UnitScript script;
  script.path = "test.q";
  script.text = text;
  script.settings = settings;
  return script;
}

TEST(ScriptedUnitTest, HostFunctionsDriveTheLine) {
  // Each step checks what the device did and ends with its own code when
  // something is off, so a failure says where.
  const std::string text =
      "FUNCTION VOID main(VOID)\n"
      "  NOTE(\"n is \" + ITOA(SETTING(\"n\", 1)) + \", m is \" + ITOA(SETTING(\"m\", 9)));\n"
      "  IF (LASTOUTPUT() != -1) EXIT(10); ENDIF;\n"
      "  IF (WAITBYTE(10000) != 0) EXIT(11); ENDIF;\n"
      "  ANSWER();\n"
      "  IF (WAITBYTE(10000) != 0x95) EXIT(12); ENDIF;\n"
      "  IF (LASTOUTPUT() != 0x95 || GETSTATE() != 0x0f) EXIT(13); ENDIF;\n"
      "  ANSWER(GETSTATE() | 0xf0);\n"
      "  IF (SETSTATE(3) != 0x0f) EXIT(14); ENDIF;\n"
      "  SENDBYTES(1, 2, 255);\n"
      "  IF (WAITQUERY(10000) != 1) EXIT(15); ENDIF;\n"
      "  ANSWER(GETSTATE(), 20);\n"
      "  IF (WAITQUERY(0) != 0 || WAITBYTE(0) != -1) EXIT(16); ENDIF;\n"
      "  IF (MILLIS() < 0) EXIT(17); ENDIF;\n"
      "  NOTE(\"done\");\n"
      "ENDFUNCTION;\n";
  // The setting n is given as 7 and so beats the fallback 1, while m is not given and falls back
  // to 9. State 0x05 starts with alarm and mute active.
  ScriptedUnit unit(scriptOf(text, {{"n", 7}}), 0x05);
  ASSERT_TRUE(unit.ok());
  DeviceLine line(unit.comstr());
  ASSERT_TRUE(line.ok());

  EXPECT_EQ(0x05, line.exchange(0x00, 5000));  // ANSWER(): the state byte
  // 0x95 is 0x80, 0x10, 0x04 and 0x01, the on bits of all four outputs, so 0x05 becomes 0x0f; the
  // program then adds 0xf0, which gives 0xff.
  EXPECT_EQ(0xFF, line.exchange(0x95, 5000));  // the order applied, bits added
  // These three bytes must be read before the next exchange, which would otherwise take a leftover
  // one for its answer.
  EXPECT_EQ(0x01, line.read(5000));            // SENDBYTES, unasked
  EXPECT_EQ(0x02, line.read(5000));
  EXPECT_EQ(0xFF, line.read(5000));
  // WAITQUERY answers an output byte by itself and waits on for the query.
  EXPECT_EQ(0x00, line.exchange(0x22, 5000));  // 0x03 with relay and alarm off
  // This is the query that WAITQUERY was waiting for, so it returns 1 and the program answers with
  // the state, still 0, after 20 ms.
  EXPECT_EQ(0x00, line.exchange(0x00, 5000));  // ANSWER with a delay
  // The program goes on after its last answer, with two more checks and a note, so the outcome and
  // the notes are read only once it has finished.
  ASSERT_TRUE(unit.waitFinished(kPatience));
  const UnitScriptOutcome outcome = unit.outcome();
  EXPECT_TRUE(outcome.ok) << outcome.report;
  EXPECT_EQ(0, outcome.exitCode);
  EXPECT_FALSE(unit.failed(nullptr));
  const std::vector<UnitNote> notes = unit.takeNotes();
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ("n is 7, m is 9", notes[0].text);
  EXPECT_EQ("done", notes[1].text);
  EXPECT_LE(notes[0].ms, notes[1].ms);
  // Taking the notes empties the list, so a second call finds none.
  EXPECT_TRUE(unit.takeNotes().empty());
  // The length is given because the text starts with a NUL byte, at which a plain C string would
  // end. The bytes of all four exchanges are there, queries included.
  EXPECT_EQ(std::string("\x00\x95\x22\x00", 4), unit.received());
}

TEST(ScriptedUnitTest, SilenceDropsWhatComesMeanwhile) {
  // Once the unit is silent, the two bytes sent then are lost, neither
  // applied nor answered.
  const std::string text =
      "FUNCTION VOID main(VOID)\n"
      "  SENDBYTES(0xaa);\n"
      "  INT dropped = SILENCE(1500);\n"
      "  IF (WAITBYTE(0) != -1) EXIT(20); ENDIF;\n"
      "  ANSWER(dropped);\n"
      "  ANSWER(GETSTATE());\n"
      "ENDFUNCTION;\n";
  ScriptedUnit unit(scriptOf(text));
  DeviceLine line(unit.comstr());
  ASSERT_TRUE(line.ok());
  ASSERT_EQ(0xAA, line.read(5000));
  // The 0xAA shows only that the program got as far as SENDBYTES. Without this wait the next two
  // bytes could arrive before the silence; they would still be counted as dropped, but 0x95 would
  // have been applied.
  ASSERT_TRUE(unit.waitSilent(kPatience));
  ASSERT_TRUE(line.write(0x95));
  ASSERT_TRUE(line.write(0x00));
  // The first answer is the count that SILENCE returned, one for each byte written above. The
  // program sends it after the 1500 ms are over, which the 5 s time-out covers.
  EXPECT_EQ(2, line.read(5000));
  // Had 0x95 been applied to the initial state 0, this would read 0x0f.
  EXPECT_EQ(0x00, line.read(5000));  // 0x95 was not applied
  ASSERT_TRUE(unit.waitFinished(kPatience));
  EXPECT_TRUE(unit.outcome().ok) << unit.outcome().report;
}

TEST(ScriptedUnitTest, ExitEndsTheProgramWithItsCode) {
  ScriptedUnit unit(scriptOf("FUNCTION VOID main(VOID)\n  EXIT(3);\nENDFUNCTION;\n"));
  ASSERT_TRUE(unit.waitFinished(kPatience));
  const UnitScriptOutcome outcome = unit.outcome();
  // A nonzero exit code is still an orderly end: ok and exited are both set, and failed() stays
  // false.
  EXPECT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(3, outcome.exitCode);
  EXPECT_FALSE(unit.failed(nullptr));
}

TEST(ScriptedUnitTest, ScriptErrorsStopTheUnitWithTheReport) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> inReport;
  };
  const Case cases[] = {
      {"undefined name",
       "FUNCTION VOID main(VOID)\n  ANSWER();\n  nosuch = 1;\nENDFUNCTION;\n",
       {"  nosuch = 1;\n", "** ", " ** in line 3\n"}},
      {"no main", "INT x = 1;\n", {"** missing main ** in line"}},
      {"byte out of range",
       "FUNCTION VOID main(VOID)\n  ANSWER(300);\nENDFUNCTION;\n",
       {"  ANSWER(300);", "** error in host function ** in line 2\n",
        "(ANSWER: 300 is not a byte (0 to 255))\n"}},
      {"negative time",
       "FUNCTION VOID main(VOID)\n\n  SILENCE(-5);\nENDFUNCTION;\n",
       {"** error in host function ** in line 3\n", "(SILENCE: -5 is not a time"}},
      {"argument count",
       "FUNCTION VOID main(VOID)\n  WAITBYTE();\nENDFUNCTION;\n",
       {"(WAITBYTE: takes 1 int arguments, got 0)"}},
      {"argument type",
       "FUNCTION VOID main(VOID)\n  NOTE(5);\nENDFUNCTION;\n",
       {"** type mismatch ** in line 2\n"}},
      {"setting name type",
       "FUNCTION VOID main(VOID)\n  SETTING(1, 2);\nENDFUNCTION;\n",
       {"** type mismatch ** in line 2\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No device line is opened, because these programs go wrong without needing a byte from it.
    // Each case gets its own unit, since a unit runs its program once.
    ScriptedUnit unit(scriptOf(c.text));
    ASSERT_TRUE(unit.waitFinished(kPatience));
    std::string report;
    ASSERT_TRUE(unit.failed(&report));
    for (const std::string& part : c.inReport) {
      EXPECT_NE(std::string::npos, report.find(part)) << report;
    }
  }
}

// Whoever waits on the unit hears of its failure once: when it happens,
// or at once when it is set after it; an ending or stopped program is no
// failure.
TEST(ScriptedUnitTest, FailureIsToldOnce) {
  // The lock, the condition variable and the counter are declared before the units, so they
  // outlive the unit threads that may call tell. The count runs on across the blocks below: 1,
  // then 2, then still 2.
  std::mutex mu;
  std::condition_variable cv;
  int told = 0;
  auto tell = [&] {
    std::lock_guard<std::mutex> lock(mu);
    ++told;
    cv.notify_all();
  };
  {
    ScriptedUnit unit(
        scriptOf("FUNCTION VOID main(VOID)\n  WAITQUERY(10000);\n  ANSWER(300);\n"
                 "ENDFUNCTION;\n"));
    // The program is still in WAITQUERY, with up to 10 s to go, so the callback is normally stored
    // before the failure happens.
    unit.setOnFailed(tell);
    DeviceLine line(unit.comstr());
    // The answer does not matter here. The query releases WAITQUERY, and ANSWER(300) then fails
    // because 300 is not a byte.
    line.exchange(0x00, 20);
    std::unique_lock<std::mutex> lock(mu);
    // The callback comes from the unit's thread, so the test has to wait for it; the wait gives up
    // mu so that tell can take it.
    EXPECT_TRUE(cv.wait_for(lock, kPatience, [&] { return told == 1; }));
  }
  {
    ScriptedUnit unit(scriptOf("FUNCTION VOID main(VOID)\n  ANSWER(300);\nENDFUNCTION;\n"));
    ASSERT_TRUE(unit.waitFinished(kPatience));
    // The failure is already recorded, so tell runs on this thread before setOnFailed() returns,
    // and told can be checked without a wait. The lock is taken only afterwards, as tell takes it
    // too.
    unit.setOnFailed(tell);
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(2, told);
  }
  for (const char* program : {"FUNCTION VOID main(VOID)\n  EXIT(3);\nENDFUNCTION;\n",
                              "FUNCTION VOID main(VOID)\n  SILENCE(86400000);\nENDFUNCTION;\n"}) {
    ScriptedUnit unit(scriptOf(program));
    // EXIT(3) may end before or after this call; neither order may trigger the callback. The
    // day-long SILENCE can only end through stop().
    unit.setOnFailed(tell);
    unit.stop();
  }
  // stop() has joined both unit threads by now, so no late call can still change the count.
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(2, told);
}

TEST(ScriptedUnitTest, StopEndsEveryKindOfProgram) {
  // Waiting for a byte that never comes, hanging for a day, a loop that
  // calls the host but never waits, and a loop that calls nothing at all.
  const char* programs[] = {
      "FUNCTION VOID main(VOID)\n  REPEAT WAITBYTE(86400000); UNTIL (1);\nENDFUNCTION;\n",
      "FUNCTION VOID main(VOID)\n  SILENCE(86400000);\nENDFUNCTION;\n",
      "FUNCTION VOID main(VOID)\n  REPEAT GETSTATE(); UNTIL (1);\nENDFUNCTION;\n",
      "FUNCTION VOID main(VOID)\n  INT i = 0;\n  REPEAT i++; UNTIL (1);\nENDFUNCTION;\n",
  };
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    ScriptedUnit unit(scriptOf(program));
    ASSERT_TRUE(unit.ok());
    DeviceLine line(unit.comstr());
    // None of the four programs answers, so -1 is expected in every case. The 20 ms also give the
    // program time to get into its wait or loop before it is stopped.
    EXPECT_EQ(-1, line.exchange(0x00, 20));
    unit.stop();
    // No waitFinished() is needed, because stop() returns only after the program's thread has
    // recorded its end. That end counts as stopped and therefore not as a failure.
    EXPECT_TRUE(unit.finished());
    EXPECT_TRUE(unit.outcome().stopped) << unit.outcome().report;
    EXPECT_FALSE(unit.failed(nullptr));
  }
}

TEST(ScriptedUnitTest, ARunawayThatHoldsUpAnotherUnitIsStopped) {
  // The units of a process share the interpreter; one that never waits
  // must not starve the others.
  const char* runaways[] = {
      "FUNCTION VOID main(VOID)\n  NOTE(\"busy\");\n  REPEAT GETSTATE(); UNTIL (1);\nENDFUNCTION;\n",
      "FUNCTION VOID main(VOID)\n  INT i = 0; NOTE(\"busy\");\n  REPEAT i++; UNTIL (1);\nENDFUNCTION;\n",
  };
  // Answers every query with 0x21, a value that is not its state byte, so the answer can only come
  // from the running program.
  const std::string echo =
      "FUNCTION VOID main(VOID)\n  REPEAT IF (WAITQUERY(86400000)) ANSWER(0x21); ENDIF; "
      "UNTIL (1);\nENDFUNCTION;\n";
  for (const char* runaway : runaways) {
    SCOPED_TRACE(runaway);
    ScriptedUnit stuck(scriptOf(runaway));
    ScriptedUnit echoing(scriptOf(echo));
    DeviceLine line(echoing.comstr());
    ASSERT_TRUE(line.ok());
    // Once its note is out the runaway keeps the interpreter; the echoing
    // unit needs it to answer.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    // Waits for the note, which shows that the runaway has reached its loop or is about to. The
    // deadline keeps a unit that never writes one from hanging the test.
    while (stuck.takeNotes().empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(Millis(5));
    }
    // The long time-out leaves room for the runaway to be stopped first, since the echoing program
    // cannot answer until it gets the interpreter.
    EXPECT_EQ(0x21, line.exchange(0x00, 10000));
    ASSERT_TRUE(stuck.waitFinished(kPatience));
    std::string report;
    ASSERT_TRUE(stuck.failed(&report));
    EXPECT_NE(std::string::npos, report.find("** run stopped on request ** in line 3\n")) << report;
    EXPECT_NE(std::string::npos, report.find("without waiting for the line")) << report;
    // A second exchange shows that the echoing program carries on after the other one was stopped.
    EXPECT_EQ(0x21, line.exchange(0x00, 10000));
    echoing.stop();
    EXPECT_TRUE(echoing.outcome().stopped);
  }
}

TEST(ScriptedUnitTest, ScriptArgumentsAndTheirErrors) {
  quorvi::testing::TempDir dir;
  const std::string good = dir.Write("good.q", "FUNCTION VOID main(VOID)\nENDFUNCTION;\n");
  UnitScript script;
  std::string error;
  ASSERT_TRUE(loadUnitScript(good + ",delay=300,mask=0x0f,low=-2", &script, &error)) << error;
  EXPECT_EQ(good, script.path);
  EXPECT_EQ("FUNCTION VOID main(VOID)\nENDFUNCTION;\n", script.text);
  // Values may be decimal, hexadecimal or negative: 0x0f is stored as 15 and low as -2.
  const std::map<std::string, int32_t> settings = {{"delay", 300}, {"mask", 15}, {"low", -2}};
  EXPECT_EQ(settings, script.settings);

  // One character over the limit, which is the smallest text that must be refused for its length.
  const std::string tooLong = dir.Write("long.q", std::string(kMaxUnitScriptSize + 1, ' '));
  // The explicit length 7 keeps the NUL and the three letters after it; without it the file would
  // hold just abc.
  const std::string withNul = dir.Write("nul.q", std::string("abc\0def", 7));
  struct Case {
    std::string scriptArg;
    const char* message;
  };
  // The cases cover a missing file name, files that cannot be used, and settings without a value,
  // without a name or with a bad number. 4294967296 is 2 to the 32nd and does not fit the int32_t
  // that holds a setting.
  const Case cases[] = {
      {"", "no script file given"},
      {",a=1", "no script file given"},
      {dir.File("missing.q"), "cannot read the script"},
      {dir.path(), "cannot read the script"},
      {tooLong, "is longer than 32767 characters"},
      {withNul, "holds a NUL byte"},
      {good + ",delay", "bad script setting 'delay'"},
      {good + ",delay=", "bad script setting 'delay='"},
      {good + ",=5", "bad script setting '=5'"},
      {good + ",delay=3x", "bad script setting 'delay=3x'"},
      {good + ",big=4294967296", "bad script setting 'big=4294967296'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scriptArg);
    EXPECT_FALSE(loadUnitScript(c.scriptArg, &script, &error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
}

TEST(SimulationTest, PicksThePlainOrTheScriptedUnit) {
  quorvi::testing::TempDir dir;
  const std::string path = dir.Write(
      "answer.q", "FUNCTION VOID main(VOID)\n  WAITBYTE(10000);\n  ANSWER(0x42);\nENDFUNCTION;\n");
  struct Case {
    std::string text;
    int answer;
  };
  // The answers tell the two kinds apart: the plain unit returns its state 0x07, while 0x42 comes
  // only from the script's ANSWER.
  const Case cases[] = {{"state=0x07", 0x07}, {"script:" + path, 0x42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Simulation simulation;
    std::string error;
    ASSERT_TRUE(parseSimulation(c.text, &simulation, &error)) << error;
    std::unique_ptr<SimulatedUnit> unit = makeSimulatedUnit(simulation);
    ASSERT_TRUE(unit->ok());
    DeviceLine line(unit->comstr());
    // The same query byte serves both: the plain unit answers it with its state, and for the
    // script it is the byte that ends WAITBYTE.
    EXPECT_EQ(c.answer, line.exchange(0x00, 5000));
  }
  Simulation simulation;
  std::string error;
  // The loader's own message must come through parseSimulation().
  EXPECT_FALSE(parseSimulation("script:" + dir.File("none.q"), &simulation, &error));
  EXPECT_NE(std::string::npos, error.find("cannot read the script")) << error;
  // Text without the script: prefix is read as plain unit settings, so an unknown word gets that
  // parser's message.
  EXPECT_FALSE(parseSimulation("loud", &simulation, &error));
  EXPECT_NE(std::string::npos, error.find("bad alarm unit setting 'loud'")) << error;
}

}  // namespace
}  // namespace buzzer
}  // namespace quorvi
