# CPack pre-build script: after CPack has staged the files of one package, write that package's
# kind code into its copy of the executable (Debian package "DEB", RPM package "RPM").
if(CPACK_GENERATOR STREQUAL "DEB")
  set(code DEB)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(code RPM)
else()
  message(FATAL_ERROR "no package-kind code for the CPack generator '${CPACK_GENERATOR}'")
endif()

file(GLOB_RECURSE executables LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/lumeto-desktop")
list(LENGTH executables count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one staged lumeto-desktop under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}, found ${count}")
endif()
execute_process(
  COMMAND "${CPACK_LUMETO_MARK_TOOL}" "${executables}" "${executables}" "${code}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not write the package-kind code ${code} into ${executables}")
endif()
