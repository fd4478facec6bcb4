/*
 * Cuts a settings text into items at its commas and reads single values as range-checked numbers;
 * neither function keeps state between calls.
 */
#include "app/device/buzzer/simulator/settingText.h"

#include <charconv>
#include <sstream>
#include <system_error>

namespace quorvi {
namespace buzzer {

std::vector<SettingItem> splitSettings(const std::string& text) {
  std::vector<SettingItem> items;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const bool hasValue = eq != std::string::npos;
    // Without '=', eq is npos, so substr takes the whole item as the name; "A=1=2" gives name "A"
    // and value "1=2".
    items.push_back(SettingItem{item, item.substr(0, eq), hasValue,
                                hasValue ? item.substr(eq + 1) : std::string()});
  }
  return items;
}

bool parseSettingNumber(const std::string& text, int32_t lo, int32_t hi, int32_t* pValue) {
  // from_chars accepts no 0x itself, so the prefix is skipped; a bare "0x" counts as decimal and
  // fails at the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  int32_t value = 0;
  const std::from_chars_result result = std::from_chars(first, last, value, hex ? 16 : 10);
  if (first == last || result.ec != std::errc() || result.ptr != last) return false;
  if (value < lo || value > hi) return false;
  *pValue = value;
  return true;
}

}  // namespace buzzer
}  // namespace quorvi
