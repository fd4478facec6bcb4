# Cross build for 32-bit ARM Linux (armhf) with Debian's cross toolchain.
# The target libraries come from the root that scripts/armhf-root.sh unpacks;
# tests run under qemu-arm through CTest's emulator setting.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# GCC notes that the ARM parameter passing of some types changed in GCC 7.1;
# everything here is built by one compiler, so the note says nothing.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

if(NOT QUORVI_ARMHF_ROOT)
  get_filename_component(QUORVI_ARMHF_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/armhf-root ABSOLUTE)
endif()
set(QUORVI_ARMHF_ROOT ${QUORVI_ARMHF_ROOT} CACHE PATH "Unpacked armhf target root")
# CMake's compiler checks read this file again in a project of their own:
# they see the root only when it is passed on.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVI_ARMHF_ROOT)
set(_triplet arm-linux-gnueabihf)
# Debian puts some libraries (zlib, liblzma) in /lib, most in /usr/lib.
set(_libdirs ${QUORVI_ARMHF_ROOT}/usr/lib/${_triplet} ${QUORVI_ARMHF_ROOT}/lib/${_triplet})

set(CMAKE_FIND_ROOT_PATH ${QUORVI_ARMHF_ROOT} /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR}
  "${QUORVI_ARMHF_ROOT}/usr/lib/${_triplet}/pkgconfig:${QUORVI_ARMHF_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${QUORVI_ARMHF_ROOT})

# Headers that Debian keeps in the multiarch include folder (libxslt's
# xsltconfig.h), which the cross compiler does not search; after its own.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${QUORVI_ARMHF_ROOT}/usr/include/${_triplet})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${QUORVI_ARMHF_ROOT}/usr/include/${_triplet})

# The target root's libraries are found at link time through -rpath-link and
# at run time through the emulator's library path.
list(TRANSFORM _libdirs PREPEND "-Wl,-rpath-link," OUTPUT_VARIABLE _rpath_link)
list(JOIN _rpath_link " " _rpath_link)
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_rpath_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_rpath_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_rpath_link}")
list(JOIN _libdirs ":" _library_path)
# iconv's converters, which the cross toolchain's C library lacks, from the
# root (scripts/armhf-root.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR
  qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=${_library_path}
  -E GCONV_PATH=${QUORVI_ARMHF_ROOT}/toolchain/usr/lib/${_triplet}/gconv)
