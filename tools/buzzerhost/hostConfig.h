// The host's side of device configuration files: which files a run uses
// (the command line and --config-dir), what a change needs when the files
// are reloaded, the simulated copies of --simulate, and why a file or a
// port is unusable.
#ifndef QUORVI_TOOLS_BUZZERHOST_HOSTCONFIG_H_
#define QUORVI_TOOLS_BUZZERHOST_HOSTCONFIG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/common/document/bsonobject.h"
#include "app/common/status.h"
#include "assets/lib/qstd/qtempdir.h"

namespace quorvi {
namespace buzzerhost {

// The files named on the command line, then every "*.json" in dir (when
// dir is not empty) sorted by name; a file named twice counts once. False
// with the reason when dir cannot be read.
bool listConfigFiles(const std::vector<std::string>& files, const std::string& dir,
                     std::vector<std::string>* pPaths, std::string* pError);

// The whole file; false with the system's reason.
bool readWholeFile(const std::string& path, std::string* pBytes, std::string* pError);

// Whether a changed configuration needs a new device instead of a
// replacement: a new "comstr" or "timeout" takes effect only when the port
// is opened again, and "name" and "id" are what the device is known by.
bool needsNewDevice(const BSONObject& before, const BSONObject& after);

// The configuration with its comstr replaced (only an existing one: a
// configuration without one stays as bad as it is, for the device to refuse).
BSONObject withComstr(const BSONObject& config, const std::string& comstr);

// Why a configuration file did not load: the system's error for a file
// that cannot be read, libbson's message and position for bad JSON; empty
// when it loads.
std::string configProblem(const std::string& path);

// The device path of a configuration's comstr ("" when there is none).
std::string portPath(const BSONObject& config);

// portPath with links resolved ("/dev/serial/by-id/..." gives the
// "/dev/ttyUSB0" it names), to tell whether two configurations name one
// port; portPath itself when it cannot be resolved.
std::string resolvedPortPath(const BSONObject& config);

// Why a port would not open, beyond the serial layer's own report: the
// system's error, or another process holding its lock. Empty when none is
// found. *pLocked (when given) tells whether it is the lock.
std::string portProblem(const BSONObject& config, bool* pLocked = nullptr);

// After a poll the unit did not answer: whether the port itself has
// failed (the device vanished, a pseudo-terminal without its peer, a pulled
// adapter), as the system's error; empty when the port looks usable.
std::string portFailure(const BSONObject& config);

// The working copies of --simulate: each device's configuration, its
// comstr pointing at the simulated unit, in a private temporary folder that
// goes with this object.
class SimulatedConfigs {
 public:
  // False with the reason when the folder cannot be made.
  bool open(std::string* pError);
  // Writes the copy of bytes (the original file's content, from path) with
  // the comstr replaced; bytes that do not parse are copied unchanged, for
  // the device to refuse. False with the reason when it cannot be written.
  bool write(const std::string& path, const std::string& bytes, const std::string& comstr,
             std::string* pCopy, std::string* pError);

 private:
  std::unique_ptr<qstd::ScopedTempDir> dir_;
  int32_t copies_ = 0;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_HOSTCONFIG_H_
