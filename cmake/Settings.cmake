# Turns the build-time settings into a generated header; every other file reads them from there.
# Also runs as a script (cmake -DLUMETO_START_URL=... -DLUMETO_IN_APP_DOMAINS=... -P this file)
# to check a pair of settings without configuring a build.

# The domain list decides what a page may show in the window, so a malformed one must not build:
# an empty row would admit every host that ends in a dot.
function(lumeto_check_navigation_settings start_url domains)
  # List commands skip empty elements in some contexts, so look for them in the raw text.
  if(domains STREQUAL "" OR domains MATCHES "(^;|;;|;$)")
    message(FATAL_ERROR "LUMETO_IN_APP_DOMAINS has an empty row")
  endif()
  list(LENGTH domains domain_count)
  if(NOT domain_count EQUAL 8)
    message(FATAL_ERROR "LUMETO_IN_APP_DOMAINS must list exactly eight domains (got ${domain_count})")
  endif()
  set(row 0)
  foreach(d IN LISTS domains)
    math(EXPR row "${row} + 1")
    if(d STREQUAL "")
      message(FATAL_ERROR "LUMETO_IN_APP_DOMAINS row ${row} is empty")
    endif()
    if(NOT d MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
      message(FATAL_ERROR "LUMETO_IN_APP_DOMAINS row ${row} `${d}` is not a lower-case host name "
                          "without leading or trailing dots")
    endif()
  endforeach()
  if(NOT start_url MATCHES "^https://([^/?#:@]+)(:[0-9]+)?/")
    message(FATAL_ERROR "LUMETO_START_URL `${start_url}` must be an https address with a path")
  endif()
  set(start_host "${CMAKE_MATCH_1}")
  list(GET domains 0 first)
  if(NOT start_host STREQUAL first)
    message(FATAL_ERROR "LUMETO_START_URL host `${start_host}` must be the first row of "
                        "LUMETO_IN_APP_DOMAINS (`${first}`)")
  endif()
endfunction()

lumeto_check_navigation_settings("${LUMETO_START_URL}" "${LUMETO_IN_APP_DOMAINS}")
if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

string(LENGTH "${LUMETO_PACKAGE_KIND}" kind_length)
if(NOT kind_length EQUAL 3)
  message(FATAL_ERROR "LUMETO_PACKAGE_KIND must be three letters")
endif()
set(LUMETO_IN_APP_DOMAINS_INIT "")
foreach(d IN LISTS LUMETO_IN_APP_DOMAINS)
  string(APPEND LUMETO_IN_APP_DOMAINS_INIT "    \"${d}\",\n")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/settings/build_config.hpp.in
               ${CMAKE_BINARY_DIR}/generated/settings/build_config.hpp @ONLY)
