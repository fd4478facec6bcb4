// Text from outside the program (configuration files, command lines, a
// device's reports) made fit for every format the programs write: XML,
// HTML, JSON and Prometheus label values. Clean it once, where it comes in;
// the writers then need only their own escaping.
#ifndef QUORVI_TOOLS_COMMON_SAFETEXT_H_
#define QUORVI_TOOLS_COMMON_SAFETEXT_H_

#include <string>

namespace quorvi {
namespace tools {

// The text as valid UTF-8: each ill-formed sequence (a stray continuation
// byte, a truncated, overlong or surrogate sequence, a value above
// U+10FFFF) becomes one U+FFFD, as much of it as forms the start of a
// sequence; everything else is kept as it is, control characters included.
// For writers that escape control characters themselves (JSON).
std::string validUtf8(const std::string& text);

// validUtf8, and one line that any of the formats can carry unescaped as
// character data: the C0 control characters (tab, line feed and carriage
// return included) and DEL become their visible control pictures (U+2400
// to U+241F, U+2421), so "a\nb" and "a\rb" stay apart; C1 control
// characters and Unicode noncharacters (U+FDD0 to U+FDEF, U+xFFFE, U+xFFFF)
// become U+FFFD. Quotes, '<', '&' and backslashes are kept: escaping them
// is each writer's job.
std::string safeText(const std::string& text);

}  // namespace tools
}  // namespace quorvi

#endif  // QUORVI_TOOLS_COMMON_SAFETEXT_H_
