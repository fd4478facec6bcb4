// The settings texts of the simulated units: comma-separated items, each a
// NAME or NAME=VALUE, and their numbers (decimal, or hexadecimal after 0x).
#ifndef QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SETTINGTEXT_H_
#define QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SETTINGTEXT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace quorvi {
namespace buzzer {

struct SettingItem {
  std::string text;   // the item as written, for messages
  std::string name;   // before the '='
  bool hasValue;      // an '=' was there
  std::string value;  // after the '='
};

// The items in order; empty items (",,") are left out.
std::vector<SettingItem> splitSettings(const std::string& text);

// A whole number within [lo, hi], nothing before or after it.
bool parseSettingNumber(const std::string& text, int32_t lo, int32_t hi, int32_t* pValue);

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SETTINGTEXT_H_
