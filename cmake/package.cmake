# Debian packages with CPack, one per install component:
#   kv920-buzzer      the module libbuzzer.so and the programs ("runtime")
#   kv920-buzzer-dev  headers, static libraries, pkg-config files and the
#                     CMake package ("dev")
# for the architecture being built (amd64 natively, armhf in the cross build).
# Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the library folder is
# Debian's multiarch one, then run cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME kv920-buzzer)
set(CPACK_PACKAGE_VENDOR "KV920 firmware")
set(CPACK_PACKAGE_CONTACT "KV920 firmware developers <firmware@kv920.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kv920-buzzer)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "KV920 buzzer device module and its tools
The module libbuzzer.so that a device-service host loads to drive the alarm
unit, with buzzerhost (a device-service host), alarmunit (a simulated alarm
unit), qrun (the Q runner) and profiletool (profile files).")
# The cross build's libraries are unpacked, not installed, so dpkg-shlibdeps
# cannot see them: the shared libraries the module and programs link are named
# here (Debian 12 package names).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
  "libc6, libstdc++6, libgcc-s1, libbson-1.0-0, libgoogle-glog0v6, libgflags2.2")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME kv920-buzzer-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "KV920 buzzer module libraries: development files
Headers, static libraries, pkg-config files (quorvi-<library>.pc) and the
CMake package quorvi (find_package(quorvi)) of the status, logging,
document, serial, UPS utility, support, value table, Q and string
libraries and of the host contract.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libbson-dev, libgoogle-glog-dev, libgflags-dev, pkg-config")

include(CPack)
