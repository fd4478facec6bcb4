// The buzzer device's configuration: the file it is created from, the
// values a report looks up in it, and its replacement through SetProperty
// (checked, saved, outputs written).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/common/document/document.h"
#include "app/device/buzzer/adapter/buzzerDevice.h"
#include "app/device/buzzer/adapter/buzzerDevice_testutil.h"

namespace quorvi {
namespace buzzer {
namespace {

// ---- creation and configuration load ----

TEST_F(BuzzerDeviceTest, CreationRefusesUnusableConfiguration) {
  struct Case {
    // Also the file's name inside dir, so each row gets its own file and "missing file" names a
    // path that the test has not written.
    const char* what;
    bool writeFile;
    std::string content;
    const char* status;
  };
  const std::string good = configText(100);
  // Two refusals are told apart. Text that cannot be loaded as JSON gives the BSON message, while
  // a document that loads but fails the key check gives the one naming the four keys. In the last
  // two rows "name" is the number 1, which the check accepts, so the refusal comes from "timeout":
  // text and a double are both turned down.
  const Case cases[] = {
      {"missing file", false, "", "Invalid argument: invalid BSON arguments"},
      {"empty file", true, "", "Invalid argument: invalid BSON arguments"},
      {"not JSON", true, "timeout=100", "Invalid argument: invalid BSON arguments"},
      {"cut short", true, good.substr(0, good.size() / 2),
       "Invalid argument: invalid BSON arguments"},
      {"no id", true, "{\"timeout\": 1, \"comstr\": \"x\", \"name\": \"n\"}",
       "Invalid argument: Config timeout|comstr|name|id"},
      {"no timeout", true, "{\"comstr\": \"x\", \"name\": \"n\", \"id\": 1}",
       "Invalid argument: Config timeout|comstr|name|id"},
      {"timeout as text", true,
       "{\"timeout\": \"1000\", \"comstr\": \"x\", \"name\": 1, \"id\": 1}",
       "Invalid argument: Config timeout|comstr|name|id"},
      {"timeout as double", true, "{\"timeout\": 1.5, \"comstr\": \"x\", \"name\": 1, \"id\": 1}",
       "Invalid argument: Config timeout|comstr|name|id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File(c.what);
    if (c.writeFile) dir.Write(c.what, c.content);
    // Fresh for each row, so a message left by the row before cannot satisfy the comparison.
    Status status;
    IDevice* device = createBuzzerDevice(cfgfileArgs(path), &status, nullptr);
    EXPECT_EQ(nullptr, device);
    EXPECT_EQ(c.status, status.toString());
  }

  Status status;
  // The creation document itself lacks "cfgfile". The status is the same as for an unreadable
  // file, so a caller cannot tell the two apart by it.
  EXPECT_EQ(nullptr, createBuzzerDevice(fromJson("{\"file\": \"x\"}"), &status, nullptr));
  EXPECT_EQ("Invalid argument: invalid BSON arguments", status.toString());
  // Without a status the result alone tells.
  EXPECT_EQ(nullptr, createBuzzerDevice(BSONObject(), nullptr, nullptr));
}

TEST_F(BuzzerDeviceTest, CreationAcceptsLooseKeyTypes) {
  // Only "timeout" is typed; a bool passes, and the other keys may be anything.
  Status status;
  // An empty array and a null count as present: the check asks whether these keys exist, not
  // whether their values are usable.
  std::unique_ptr<IDevice> device =
      create("{\"timeout\": true, \"comstr\": 5, \"name\": [], \"id\": null}", &status);
  ASSERT_TRUE(device) << status.toString();
  EXPECT_TRUE(status.ok());
}

TEST_F(BuzzerDeviceTest, NewDeviceConstants) {
  std::unique_ptr<IDevice> device = create(configText(100));
  ASSERT_TRUE(device);
  EXPECT_EQ(kNoData, device->GetState());
  EXPECT_EQ("Buzzer", device->GetName());
  EXPECT_EQ("buzzer", device->GetTypeName());
  EXPECT_EQ(0x4000, device->GetTypeId());
  device->SetName("hall");
  EXPECT_EQ("hall", device->GetName());
  // Renaming works on an unconnected device and does not move it out of kNoData.
  EXPECT_EQ(kNoData, device->GetState());
  EXPECT_EQ("Not implemented: ", device->Extension(0, nullptr, nullptr).toString());
  EXPECT_TRUE(listener.take().empty());
  // Without a status out-parameter the device still comes.
  std::unique_ptr<IDevice> quiet(createBuzzerDevice(cfgfileArgs(cfgPath), nullptr, nullptr));
  EXPECT_TRUE(quiet);
}

TEST_F(BuzzerDeviceTest, FindValueLooksInReportThenConfiguration) {
  // 0x04 is the MUTE bit of the state byte, so the poll below must yield buzzer.MUTE = 1.
  unit.setState(0x04);
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  const Poll p = poll(*device);
  ASSERT_TRUE(p.report);
  // Borrowed: p keeps ownership and has to outlive the lookups.
  IDeviceDataReport* report = p.report.get();

  BSONValue value;
  ASSERT_TRUE(report->FindValue("buzzer.MUTE", &value));
  EXPECT_EQ(1, value.getInt32());
  ASSERT_TRUE(report->FindValue("report.name", &value));
  EXPECT_EQ("unit one", value.asString());
  // The report has no "comstr" or "id" of its own, so these two lookups fall through to the
  // device's configuration.
  ASSERT_TRUE(report->FindValue("comstr", &value));
  EXPECT_EQ(unit.comstr(), value.asString());
  ASSERT_TRUE(report->FindValue("id", &value));
  EXPECT_EQ(7, value.getInt32());

  EXPECT_FALSE(report->FindValue("buzzer.NOPE", &value));
  // A failed lookup does not clear its output, so the 7 from the "id" lookup is still there.
  // Callers must go by the return value.
  EXPECT_EQ(7, value.getInt32());  // untouched
  // The key exists, yet without somewhere to put the value the lookup counts as failed.
  EXPECT_FALSE(report->FindValue("comstr", nullptr));
}

// ---- configuration replacement ----

class ConfigReplaceTest : public BuzzerDeviceTest {
 protected:
  // Builds the tail of a configuration. The arguments are raw JSON text, so a case can pass a
  // bool, a number, quoted text or a $numberLong object. The leading comma lets the result follow
  // the members already written.
  static std::string outputs(const std::string& highfreq, const std::string& relais,
                             const std::string& mute, const std::string& alarm) {
    return ", \"highfreq\": " + highfreq + ", \"relais\": " + relais + ", \"mute\": " + mute +
           ", \"alarm\": " + alarm;
  }
  std::string fileContent() const { return quorvi::testing::TempDir::Read(cfgPath); }
};

TEST_F(ConfigReplaceTest, ReplaceChecksSavesAndWritesOutputs) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  const std::string before = fileContent();
  // Discards the byte of Connect's probe, so that the next call returns just what SetProperty
  // sent.
  sentSinceLast();

  const BSONObject config = fromJson(
      configText(kAnswerTimeoutMs, outputs("true", "0", "1", "false") + ", \"extra\": \"kept\""));
  EXPECT_EQ("OK", device->SetProperty("config.current", config).toString());
  // The control byte spends two bits on each output, from the top: highfreq, relais, mute, alarm.
  // Highfreq is 10 for on and 01 for off; the other three are 01 for on and 10 for off. Here that
  // gives 10 10 01 10, which is 0xA6.
  EXPECT_EQ(std::string(1, static_cast<char>(0xA6)), sentSinceLast());
  EXPECT_EQ(kStateHighFreq | kStateMute, unit.state());

  // The file holds the new configuration, further keys included.
  BSONObject saved;
  ASSERT_TRUE(loadJSON(cfgPath, &saved).ok());
  // Compared as parsed documents, so the file's layout does not matter, while a lost "extra" key
  // would show.
  EXPECT_EQ(config.toJSON(), saved.toJSON());
  EXPECT_NE(before, fileContent());

  // The unit's answer is the state word of the next report.
  EXPECT_EQ("{ \"HIGHFREQ\" : 1, \"MUTE\" : 1, \"RELAIS\" : 0, \"BUZZER_ALARM\" : 0 }",
            poll(*device).bits());

  // What was set is what GetProperty hands back.
  BSONObject current;
  ASSERT_TRUE(device->GetProperty("config.current", &current).ok());
  EXPECT_EQ(config.toJSON(), current.toJSON());
}

TEST_F(ConfigReplaceTest, OutputBytesFollowTheValues) {
  struct Case {
    std::string values;
    uint8_t byte;
  };
  // Read the bytes as bit pairs: 0x6A is 01 10 10 10, everything off, and 0x95 is 10 01 01 01,
  // everything on. In the last row 3 and -1 are both non-zero and so count as on, giving 10 01 10
  // 01, or 0x99.
  const Case cases[] = {
      {outputs("0", "0", "0", "0"), 0x6A},
      {outputs("1", "1", "1", "1"), 0x95},
      {outputs("1", "0", "0", "0"), 0xAA},
      {outputs("65536", "0", "1", "false"), 0x66},  // 16-bit truncation: 65536 is off
      {outputs("{\"$numberLong\": \"3\"}", "true", "0", "-1"), 0x99},
  };
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    sentSinceLast();
    // OK also means that the unit answered the byte, so it has been received by the time it is
    // compared below.
    EXPECT_TRUE(
        device->SetProperty("config.current", fromJson(configText(kAnswerTimeoutMs, c.values)))
            .ok());
    EXPECT_EQ(std::string(1, static_cast<char>(c.byte)), sentSinceLast());
  }
}

TEST_F(ConfigReplaceTest, RefusedConfigurationIsUsedButNotSavedNorAnsweredOk) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  const std::string before = fileContent();
  sentSinceLast();
  // Lacks just "id". The outputs are complete, so the write can go ahead although the check fails.
  const BSONObject noId = fromJson("{\"timeout\": 30, \"comstr\": \"x\", \"name\": \"other\"" +
                                   outputs("0", "1", "0", "1") + "}");
  EXPECT_EQ("Invalid argument: Config timeout|comstr|name|id",
            device->SetProperty("config.current", noId).toString());
  // The check comes before the save, so a refused document does not reach the file, and a device
  // created from it later starts with the old configuration.
  EXPECT_EQ(before, fileContent());
  EXPECT_EQ(std::string(1, static_cast<char>(0x59)), sentSinceLast());  // outputs still written
  BSONObject current;
  ASSERT_TRUE(device->GetProperty("config.current", &current).ok());
  // Memory and file now differ: the refused document has replaced the one in use.
  EXPECT_EQ(noId.toJSON(), current.toJSON());
}

TEST_F(ConfigReplaceTest, FailedSaveIsReported) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  // The configuration file's directory is gone: the save cannot make its
  // temporary file.
  const std::string config = configText(kAnswerTimeoutMs, outputs("0", "0", "0", "0"));
  std::filesystem::remove_all(dir.path());
  const Status status = device->SetProperty("config.current", fromJson(config));
  EXPECT_TRUE(status.isFailed()) << status.toString();
  // Position 0 makes this a prefix test; the rest of the message is left open.
  EXPECT_EQ(0u, status.toString().find("Failed: Create temp file ")) << status.toString();
  // Puts back the directory that the fixture's dir still refers to.
  std::filesystem::create_directories(dir.path());
}

TEST_F(ConfigReplaceTest, WriteFailures) {
  const std::string all = outputs("0", "0", "0", "0");
  {
    SCOPED_TRACE("before Connect: replaced and saved, not written");
    std::unique_ptr<IDevice> device = create(configText(kAnswerTimeoutMs));
    ASSERT_TRUE(device);
    const BSONObject config = fromJson(configText(kAnswerTimeoutMs, all));
    // The save precedes the write. This failure therefore leaves the new configuration in the
    // file, as the reload below confirms.
    EXPECT_EQ("Failed: Writing to Buzzer Device",
              device->SetProperty("config.current", config).toString());
    BSONObject saved;
    ASSERT_TRUE(loadJSON(cfgPath, &saved).ok());
    EXPECT_EQ(config.toJSON(), saved.toJSON());
  }
  // The open port keeps this time-out for the rest of the test; the "timeout" in the replacements
  // below does not change its waits.
  std::unique_ptr<IDevice> device = connected(kSilentTimeoutMs);
  ASSERT_TRUE(device);
  {
    SCOPED_TRACE("an output value that is not integral: nothing sent");
    sentSinceLast();
    EXPECT_EQ("Failed: Buzzer Device set BuzzerConfig",
              device
                  ->SetProperty("config.current",
                                fromJson(configText(30, outputs("0", "\"1\"", "0", "0"))))
                  .toString());
    // Outputs that are absent altogether are refused with the same status as an output of the
    // wrong type.
    EXPECT_EQ("Failed: Buzzer Device set BuzzerConfig",
              device->SetProperty("config.current", fromJson(configText(30))).toString());
    EXPECT_TRUE(sentSinceLast().empty());
  }
  {
    SCOPED_TRACE("an answer after the third wait still counts");
    // Two and a half waits: the first two run out with nothing received, so a read that gave up
    // after one wait would fail here.
    unit.setDelay(Millis(kSilentTimeoutMs * 5 / 2));
    unit.setState(0x00);
    EXPECT_EQ(
        "OK",
        device->SetProperty("config.current", fromJson(configText(30, outputs("1", "1", "1", "1"))))
            .toString());
  }
  {
    SCOPED_TRACE("a silent unit: sent, then given up after five waits");
    unit.setDelay(Millis(0));
    unit.setSilent(true);
    sentSinceLast();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("Failed: Reading from Buzzer Device",
              device->SetProperty("config.current", fromJson(configText(30, all))).toString());
    // Just a lower bound, since scheduling can lengthen the waits but not shorten them.
    EXPECT_GE(std::chrono::steady_clock::now() - start, Millis(5 * kSilentTimeoutMs));
    // A silent unit sends no answer that would prove the byte has arrived, so its arrival is
    // awaited explicitly.
    ASSERT_TRUE(unit.waitReceived(seen + 1, Millis(1000)));
    // One byte for five waits: the device goes on waiting without sending the command again.
    EXPECT_EQ(std::string(1, 0x6A), sentSinceLast());
  }
}

TEST_F(ConfigReplaceTest, OnlyConfigCurrentIsWritable) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  const std::string before = fileContent();
  // The configuration passed is valid, so the refusal comes from the name alone. Property names
  // are matched with regard to case.
  EXPECT_EQ("Failed: Unknown parameter:: Config.current",
            device->SetProperty("Config.current", fromJson(configText(1))).toString());
  EXPECT_EQ("Failed: Unknown parameter:", device->SetProperty("", BSONObject()).toString());
  EXPECT_EQ(before, fileContent());
  BSONObject current;
  ASSERT_TRUE(device->GetProperty("config.current", &current).ok());
  // The document in use still names the unit's port, so the refused calls did not replace it in
  // memory either.
  EXPECT_EQ(unit.comstr(), current.getString("comstr", std::string()));
}

// ---- properties ----

TEST_F(BuzzerDeviceTest, GetPropertyAnswers) {
  std::unique_ptr<IDevice> device = create(configText(100));
  ASSERT_TRUE(device);
  BSONObject property;
  ASSERT_TRUE(device->GetProperty("version", &property).ok());
  EXPECT_EQ("{ \"version\" : \"0.00.1\" }", property.toJSON());
  // Unknown names are no error and leave the output alone.
  EXPECT_TRUE(device->GetProperty("Version", &property).ok());
  // The version from the earlier call is still in the output. An OK status thus does not prove
  // that the property was found; a caller has to look at the document.
  EXPECT_EQ("{ \"version\" : \"0.00.1\" }", property.toJSON());
  EXPECT_EQ("Invalid pointer: pProperty is Null!",
            device->GetProperty("version", nullptr).toString());
}

}  // namespace
}  // namespace buzzer
}  // namespace quorvi
