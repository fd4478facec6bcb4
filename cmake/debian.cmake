# What the Debian packages carry beside the binaries (QUORVI_PACKAGE):
#   - a man page per program, made from its --help by help2man (under the
#     cross build's emulator in the cross build); the NAME line comes from
#     packaging/manpages.txt, so a new program is one line there, and
#     packaging/NAME.h2m adds sections where it exists;
#   - /usr/share/doc/<package>/: copyright (DEP-5) and changelog.gz for both
#     packages, README.Debian, the example device configuration and the
#     alerting rules for the runtime one;
#   - the service: systemd unit, options file /etc/default/kv920-buzzer (a
#     conffile), sysusers.d entry, /etc/kv920-buzzer/devices, which leads to
#     the state folder /var/lib/kv920-buzzer/devices, and the maintainer
#     scripts.
# The pages' date is the changelog's, so the same tree makes the same files.
find_program(QUORVI_HELP2MAN help2man REQUIRED)
find_program(QUORVI_GZIP gzip REQUIRED)
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_out}/man)
execute_process(COMMAND dpkg-parsechangelog -l ${_pkg}/changelog -S Timestamp
  OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-parsechangelog -l ${_pkg}/changelog -S Version
  OUTPUT_VARIABLE _version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT _version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog's latest entry is ${_version}, "
    "the project is ${PROJECT_VERSION}: add an entry")
endif()

file(STRINGS ${_pkg}/manpages.txt _lines REGEX "^[a-z]")
set(_module_built "$<TARGET_FILE:buzzer>")
set(_module_installed ${CMAKE_INSTALL_FULL_LIBDIR}/quorvi/libbuzzer.so)
get_property(_programs GLOBAL PROPERTY QUORVI_PROGRAMS)
set(_pages "")
foreach(t IN LISTS _programs)
  get_target_property(name ${t} OUTPUT_NAME)
  if(NOT name)
    set(name ${t})
  endif()
  set(description "")
  foreach(line IN LISTS _lines)
    if(line MATCHES "^${name} +(.+)$")
      set(description ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT description)
    message(FATAL_ERROR "packaging/manpages.txt has no line for the program ${name}")
  endif()
  set(page ${_out}/man/${name}.1.gz)
  # packaging/NAME.h2m: further sections of the page, where there is one.
  set(include -)
  if(EXISTS ${_pkg}/${name}.h2m)
    set(include ${_pkg}/${name}.h2m)
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${_epoch}
      sh ${CMAKE_CURRENT_LIST_DIR}/manpage.sh ${page} ${name} "${description}"
      ${PROJECT_VERSION} ${_module_built} ${_module_installed} ${include}
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${t}>
    DEPENDS ${t} ${_pkg}/manpages.txt ${CMAKE_CURRENT_LIST_DIR}/manpage.sh
      $<$<NOT:$<STREQUAL:${include},->>:${include}>
    COMMENT "Man page of ${name}" VERBATIM)
  list(APPEND _pages ${page})
endforeach()

set(_changelog ${_out}/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND sh -c "${QUORVI_GZIP} -9nc ${_pkg}/changelog >${_changelog}"
  DEPENDS ${_pkg}/changelog VERBATIM)
add_custom_target(quorvi_package_files ALL DEPENDS ${_pages} ${_changelog})

install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
foreach(component IN ITEMS runtime dev)
  if(component STREQUAL runtime)
    set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/kv920-buzzer)
  else()
    set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/kv920-buzzer-dev)
  endif()
  install(FILES ${_pkg}/copyright ${_changelog} DESTINATION ${doc} COMPONENT ${component})
endforeach()
set(_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/kv920-buzzer)
install(FILES ${_pkg}/README.Debian DESTINATION ${_doc} COMPONENT runtime)
install(FILES ${_pkg}/device.json ${_pkg}/alerts.yml DESTINATION ${_doc}/examples
  COMPONENT runtime)

# The service. Debian 12 keeps units in /lib/systemd/system.
install(FILES ${_pkg}/kv920-buzzer.service DESTINATION /lib/systemd/system COMPONENT runtime)
install(FILES ${_pkg}/kv920-buzzer.sysusers DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d
  RENAME kv920-buzzer.conf COMPONENT runtime)
install(FILES ${_pkg}/kv920-buzzer.default DESTINATION /etc/default RENAME kv920-buzzer
  COMPONENT runtime)
file(CREATE_LINK /var/lib/kv920-buzzer/devices ${_out}/devices SYMBOLIC)
install(FILES ${_out}/devices DESTINATION /etc/kv920-buzzer COMPONENT runtime)
# The options file is a conffile; the maintainer scripts make the user and
# the state folder, and remove the folder on purge.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_pkg}/conffiles ${_pkg}/postinst ${_pkg}/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
