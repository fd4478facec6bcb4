// Loads the built module the way a host does and drives it only through its
// exported symbols and the host contract.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/common/document/document.h"
#include "app/device/device.h"
#include "testing/temp_dir.h"
#include "app/device/buzzer/simulator/alarmUnit.h"

namespace {

// One call to RegisterDevice as the host received it. The type name is copied into a string, so
// the record doesn't depend on the module's pointer.
struct Registration {
  std::string type;
  quorvi::CreateDeviceFunc create = nullptr;
  quorvi::DestroyDeviceFunc destroy = nullptr;
};
std::vector<Registration> g_registrations;
// What RegisterDevice answers to the module. A test that changes it must put it back to 0, since
// it outlives the test.
int g_registerResult = 0;

}  // namespace

// The host side of the contract, resolved by the module at load.
extern "C" int RegisterDevice(const char* pszType, quorvi::CreateDeviceFunc create,
                              quorvi::DestroyDeviceFunc destroy) {
  g_registrations.push_back(Registration{pszType, create, destroy});
  return g_registerResult;
}

namespace {

// Flattens the different callbacks into one list of strings, so a single comparison checks both
// what was notified and in which order.
class Listener : public IDeviceListener {
 public:
  void OnDeviceEvent(quorvi::IDevice*, int32_t, int32_t) override { events.push_back("event"); }
  void OnDataReport(quorvi::IDevice*, quorvi::IDeviceDataReport*) override {
    events.push_back("report");
  }
  void OnRelease(const std::string& what) override { events.push_back("release:" + what); }
  void OnStateChanged(quorvi::IDevice*, int32_t state) override {
    events.push_back(std::to_string(state));
  }
  std::vector<std::string> events;
};

class BuzzerModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves the module's references at load, so a missing symbol fails here and not in
    // the middle of a test. RTLD_LOCAL keeps its exports out of the global scope; the tests reach
    // them through dlsym.
    handle_ = dlopen(BUZZER_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    // A failed assertion leaves only this function, which is why each test checks handle_ again
    // before using it.
    ASSERT_NE(nullptr, handle_) << dlerror();
  }

  template <typename T>
  static T symbol(const char* name) {
    void* address = dlsym(handle_, name);
    EXPECT_NE(nullptr, address) << name;
    return reinterpret_cast<T>(address);
  }

  static quorvi::BSONObject args(const std::string& cfgfile) {
    quorvi::BSONBuilder builder;
    builder.appendString("cfgfile", cfgfile);
    return builder.toObject(false);
  }

  static void* handle_;
};

void* BuzzerModuleTest::handle_ = nullptr;

TEST_F(BuzzerModuleTest, ExportsRegisterTheType) {
  ASSERT_NE(nullptr, handle_);
  // PluginDisplayName is a variable, not a function: dlsym gives the address of the pointer, so
  // the text is one dereference further.
  const char* const* displayName = symbol<const char* const*>("PluginDisplayName");
  ASSERT_NE(nullptr, displayName);
  EXPECT_STREQ("Buzzer", *displayName);

  auto init = symbol<quorvi::PluginInitFunc>("PluginInit");
  ASSERT_NE(nullptr, init);
  g_registrations.clear();
  g_registerResult = -1;  // a refusing host does not change the result
  EXPECT_EQ(0, init());
  g_registerResult = 0;
  ASSERT_EQ(1u, g_registrations.size());
  EXPECT_EQ("buzzer", g_registrations[0].type);
  EXPECT_EQ(symbol<quorvi::CreateDeviceFunc>("CreateBuzzerDevice"), g_registrations[0].create);
  EXPECT_EQ(symbol<quorvi::DestroyDeviceFunc>("DestroyBuzzerDevice"), g_registrations[0].destroy);
}

TEST_F(BuzzerModuleTest, HostLifecycleThroughTheContract) {
  ASSERT_NE(nullptr, handle_);
  auto create = symbol<quorvi::CreateDeviceFunc>("CreateBuzzerDevice");
  auto destroy = symbol<quorvi::DestroyDeviceFunc>("DestroyBuzzerDevice");
  ASSERT_TRUE(create && destroy);
  destroy(nullptr);

  quorvi::testing::TempDir dir;
  quorvi::Status status;
  EXPECT_EQ(nullptr, create(args(dir.File("missing.json")), &status, nullptr));
  EXPECT_EQ("Invalid argument: invalid BSON arguments", status.toString());
  // The same failure without a status object: the caller may pass null and learns of it from the
  // null device alone.
  EXPECT_EQ(nullptr, create(args(dir.File("missing.json")), nullptr, nullptr));

  quorvi::buzzer::AlarmUnit unit;
  // Bit 2 is mute and bit 1 the relay, so 0x06 starts the unit with both on and the alarm off.
  unit.setState(0x06);
  const std::string cfg =
      dir.Write("buzzer.json", "{\"timeout\": 500, \"comstr\": \"" + unit.comstr() +
                                   "\", \"name\": \"hall\", \"id\": 1}");
  quorvi::IDevice* device = create(args(cfg), nullptr, nullptr);
  ASSERT_NE(nullptr, device);
  EXPECT_EQ("buzzer", device->GetTypeName());
  EXPECT_EQ(0x4000, device->GetTypeId());
  Listener listener;
  EXPECT_TRUE(device->SetListener(&listener));

  ASSERT_EQ("OK", device->Connect().toString());
  // The report passes to the caller, which deletes it below. It is still held across Disconnect.
  quorvi::IDeviceDataReport* report = nullptr;
  ASSERT_TRUE(device->GetData(&report).ok());
  ASSERT_NE(nullptr, report);
  quorvi::BSONValue value;
  ASSERT_TRUE(report->FindValue("buzzer.RELAIS", &value));
  EXPECT_EQ(1, value.getInt32());
  quorvi::BSONObject doc;
  ASSERT_TRUE(report->GetDocument(&doc));
  EXPECT_EQ("hall", doc.getString("report.name", std::string()));

  quorvi::BSONBuilder in;
  // Both orders are the reverse of the unit's starting state, so the final check can't pass unless
  // the write reached it.
  in.appendInt32("relais_on_off", 0);
  in.appendInt32("buzzer_on_off", 1);
  const quorvi::BSONObject input = in.toObject(false);
  EXPECT_TRUE(device->IoControl("set", &input, nullptr).ok());
  EXPECT_EQ("Not implemented: ", device->Extension(0, nullptr, nullptr).toString());

  EXPECT_TRUE(device->Disconnect().ok());
  delete report;
  destroy(device);
  // Connect gives "1" and "4", the first GetData "report" and Disconnect "0". The "set" order adds
  // no entry, because no GetData follows it.
  EXPECT_EQ((std::vector<std::string>{"1", "4", "report", "0", "release:ups"}), listener.events);
  EXPECT_EQ(0x01, unit.state());  // relay off, alarm on, mute ordered off
}

}  // namespace
