# Read by cpack for each package it makes: dpkg-shlibdeps, which cpack
# starts, reads the target architecture from DEB_HOST_ARCH (its objdump and
# library folders).
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
endif()
