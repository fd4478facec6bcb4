# Debian packages with CPack, one per install component:
#   kv920-buzzer      the module libbuzzer.so, the programs, their man pages,
#                     the systemd service around buzzerhost ("runtime")
#   kv920-buzzer-dev  headers, static libraries, pkg-config files and the
#                     CMake package ("dev")
# for the architecture being built (amd64 natively, armhf in the cross build).
# Configure with -DCMAKE_INSTALL_PREFIX=/usr -DQUORVI_PACKAGE=ON (the man
# pages, the service and the files under /etc, none of which an install
# under another prefix wants), then run cpack -G DEB in the build folder;
# scripts/package.sh does both with Debian's hardening flags.
option(QUORVI_PACKAGE "Build and install what the Debian packages add: man pages, service, docs" OFF)

set(CPACK_PACKAGE_NAME kv920-buzzer)
set(CPACK_PACKAGE_VENDOR "KV920 firmware")
set(CPACK_PACKAGE_CONTACT "KV920 firmware developers <firmware@kv920.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
# Folders as Debian has them (0755), whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
endif()
# Settings cpack needs while it runs (the target architecture for
# dpkg-shlibdeps in the cross build).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-config.cmake)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kv920-buzzer)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "KV920 buzzer device module and its tools
The module libbuzzer.so that a device-service host loads to drive the alarm
unit, with buzzerhost (the device-service host, also run as the systemd
service kv920-buzzer), buzzerctl (its control client), alarmunit (a
simulated alarm unit), qrun (the Q runner) and profiletool (profile
files).")
# The Depends come from the binaries' libraries (dpkg-shlibdeps, with the
# versions their symbols need). The cross build's libraries are those of the
# target root, whose unpacked packages' symbols and shlibs files
# scripts/armhf-root.sh gathers in the root's DEBIAN folder (dpkg-shlibdeps'
# place for libraries of packages being built); the cross toolchain's own
# C and C++ libraries are described the same way in ROOT/toolchain.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING AND QUORVI_ARMHF_ROOT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${QUORVI_ARMHF_ROOT}/usr/lib/arm-linux-gnueabihf ${QUORVI_ARMHF_ROOT}/lib/arm-linux-gnueabihf
    ${QUORVI_ARMHF_ROOT}/toolchain/lib)
endif()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME kv920-buzzer-dev)
# CPack writes no Multi-Arch field of its own: it follows the section's line.
# The -dev package of each architecture installs side by side: its
# architecture-independent files are the same bytes everywhere.
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "libdevel\nMulti-Arch: same")
set(CPACK_DEBIAN_DEV_DESCRIPTION "KV920 buzzer module libraries: development files
Headers, static libraries, pkg-config files (quorvi-<library>.pc) and the
CMake package quorvi (find_package(quorvi)) of the status, logging,
document, serial, XML report, UPS utility, support, value table, Q and
string libraries and of the host contract.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libbson-dev, libgoogle-glog-dev, libgflags-dev, pkg-config")

if(QUORVI_PACKAGE)
  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
endif()

include(CPack)
