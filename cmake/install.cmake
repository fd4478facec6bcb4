# Install rules. quorvi_library() registers every library it makes;
# quorvi_install(), called once at the end of the top-level list, turns the
# register into rules, so a new library is installed by its one
# quorvi_library() line:
#   - the libraries of app/ and assets/lib/ (and whatever they link) into
#     LIBDIR, their public headers under include/quorvi/<folder>/, so that
#     #include "app/common/status.h" works as it does in the tree;
#   - a pkg-config file quorvi-<library>.pc each;
#   - the CMake package "quorvi" with the targets quorvi::<library>;
#   - the module libbuzzer.so into LIBDIR/quorvi/ and the programs of tools/
#     into BINDIR (their targets in the global property QUORVI_PROGRAMS, for
#     the man pages of cmake/package.cmake).
# Components: "runtime" (module and programs) and "dev" (the rest), the two
# Debian packages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUORVI_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/quorvi)
set(QUORVI_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/quorvi)
set(QUORVI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quorvi)
set(QUORVI_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Records a library made by quorvi_library: its folder relative to the
# project, its public headers (absolute paths) and what it links.
function(quorvi_register_library name dir headers deps)
  set_target_properties(${name} PROPERTIES
    QUORVI_DIR "${dir}" QUORVI_HEADERS "${headers}" QUORVI_DEPS "${deps}")
  set_property(GLOBAL APPEND PROPERTY QUORVI_LIBRARIES ${name})
endfunction()

# pkg-config text of one library: Requires for the project's libraries and
# the pkg-config modules it links, Libs for the rest. Static libraries carry
# their dependencies in Requires and Libs (not .private): a consumer links
# them all.
function(_quorvi_write_pc name out_file)
  get_target_property(deps ${name} QUORVI_DEPS)
  get_target_property(type ${name} TYPE)
  set(requires "")
  set(libs "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    set(libs "-L\${libdir} -l$<TARGET_FILE_BASE_NAME:${name}>")
  endif()
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^PkgConfig::(.+)$")
      set(prefix ${CMAKE_MATCH_1})
      list(APPEND requires ${${prefix}_MODULE_NAME})
    elseif(dep STREQUAL "Threads::Threads")
      string(APPEND libs " -pthread")
    elseif(TARGET ${dep})
      list(APPEND requires quorvi-${dep})
    elseif(NOT dep STREQUAL "")
      string(APPEND libs " -l${dep}")
    endif()
  endforeach()
  list(JOIN requires " " requires)
  file(RELATIVE_PATH up "/${QUORVI_PKGCONFIG_DIR}" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  file(GENERATE OUTPUT ${out_file} CONTENT "prefix=\${pcfiledir}/${up}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${QUORVI_INCLUDE_DIR}

Name: quorvi-${name}
Description: KV920 buzzer module's ${name} library
Version: ${PROJECT_VERSION}
Requires: ${requires}
Cflags: -I\${includedir}
Libs: ${libs}
")
endfunction()

# Writes the register as JSON (quorvi_libraries.json in the build folder) for
# scripts/check-structure.py: per library its folder, sources, headers and
# what it links.
function(quorvi_write_library_list)
  get_property(all GLOBAL PROPERTY QUORVI_LIBRARIES)
  set(entries "")
  foreach(lib IN LISTS all)
    get_target_property(dir ${lib} QUORVI_DIR)
    get_target_property(headers ${lib} QUORVI_HEADERS)
    get_target_property(deps ${lib} QUORVI_DEPS)
    get_target_property(srcs ${lib} SOURCES)
    if(NOT srcs)
      set(srcs "")
    endif()
    if(NOT headers)
      set(headers "")
    endif()
    if(NOT deps)
      set(deps "")
    endif()
    set(fields "")
    foreach(list IN ITEMS srcs headers deps)
      set(quoted "")
      foreach(item IN LISTS ${list})
        list(APPEND quoted "\"${item}\"")
      endforeach()
      list(JOIN quoted ", " quoted)
      list(APPEND fields "\"${list}\": [${quoted}]")
    endforeach()
    list(JOIN fields ", " fields)
    list(APPEND entries "  \"${lib}\": {\"dir\": \"${dir}\", ${fields}}")
  endforeach()
  list(JOIN entries ",\n" entries)
  file(WRITE ${PROJECT_BINARY_DIR}/quorvi_libraries.json "{\n${entries}\n}\n")
endfunction()

function(quorvi_install)
  quorvi_write_library_list()
  get_property(all GLOBAL PROPERTY QUORVI_LIBRARIES)

  # The libraries outside tools/, and what they link.
  set(queue "")
  foreach(lib IN LISTS all)
    get_target_property(dir ${lib} QUORVI_DIR)
    if(NOT dir MATCHES "^tools(/|$)")
      list(APPEND queue ${lib})
    endif()
  endforeach()
  set(libs "")
  set(pkg_prefixes "")
  while(queue)
    list(POP_FRONT queue lib)
    if(lib IN_LIST libs)
      continue()
    endif()
    list(APPEND libs ${lib})
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(dep IN LISTS deps)
      if(dep MATCHES "^PkgConfig::(.+)$")
        list(APPEND pkg_prefixes ${CMAKE_MATCH_1})
      elseif(TARGET ${dep} AND NOT dep STREQUAL "quorvi_options")
        get_target_property(imported ${dep} IMPORTED)
        if(NOT imported)
          list(APPEND queue ${dep})
        endif()
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES pkg_prefixes)

  install(TARGETS quorvi_options ${libs} EXPORT quorviTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  foreach(lib IN LISTS libs)
    get_target_property(dir ${lib} QUORVI_DIR)
    get_target_property(headers ${lib} QUORVI_HEADERS)
    if(headers)
      install(FILES ${headers} DESTINATION ${QUORVI_INCLUDE_DIR}/${dir} COMPONENT dev)
    endif()
    if(dir)
      set(pc ${PROJECT_BINARY_DIR}/pkgconfig/quorvi-${lib}.pc)
      _quorvi_write_pc(${lib} ${pc})
      install(FILES ${pc} DESTINATION ${QUORVI_PKGCONFIG_DIR} COMPONENT dev)
    endif()
  endforeach()

  # The CMake package: the pkg-config modules and Threads the targets name,
  # then the targets themselves.
  set(config "include(CMakeFindDependencyMacro)\nfind_dependency(Threads)\n")
  if(pkg_prefixes)
    string(APPEND config "find_dependency(PkgConfig)\n")
    foreach(prefix IN LISTS pkg_prefixes)
      string(APPEND config "if(NOT TARGET PkgConfig::${prefix})\n"
        "  pkg_check_modules(${prefix} REQUIRED QUIET IMPORTED_TARGET ${${prefix}_MODULE_NAME})\n"
        "endif()\n")
    endforeach()
  endif()
  string(APPEND config "include(\"\${CMAKE_CURRENT_LIST_DIR}/quorviTargets.cmake\")\n")
  file(WRITE ${PROJECT_BINARY_DIR}/quorviConfig.cmake ${config})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorviConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(EXPORT quorviTargets NAMESPACE quorvi:: DESTINATION ${QUORVI_CMAKE_DIR}
    COMPONENT dev)
  install(FILES ${PROJECT_BINARY_DIR}/quorviConfig.cmake
    ${PROJECT_BINARY_DIR}/quorviConfigVersion.cmake
    DESTINATION ${QUORVI_CMAKE_DIR} COMPONENT dev)

  # The module and the programs.
  if(TARGET buzzer)
    install(TARGETS buzzer LIBRARY DESTINATION ${QUORVI_MODULE_DIR} COMPONENT runtime)
  endif()
  file(GLOB tool_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tools/*)
  foreach(dir IN LISTS tool_dirs)
    if(NOT EXISTS ${dir}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE" AND NOT t MATCHES "_(test|bench|fuzz)$")
        install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
        set_property(GLOBAL APPEND PROPERTY QUORVI_PROGRAMS ${t})
      endif()
    endforeach()
  endforeach()
endfunction()
