# Flags every target of the project shares; link duplicator_flags to get them.
add_library(duplicator_flags INTERFACE)
target_compile_options(duplicator_flags INTERFACE -Wall -Wextra)
# Off for whoever builds the program; tools/test.sh, which CI runs, turns it on, so that a change
# that brings a compiler warning fails there.
option(DUPLICATOR_WERROR "Treat compiler warnings as errors" OFF)
if(DUPLICATOR_WERROR)
  target_compile_options(duplicator_flags INTERFACE -Werror)
endif()
target_compile_definitions(duplicator_flags INTERFACE
  DUPLICATOR_VERSION="${PROJECT_VERSION}")

set(DUPLICATOR_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address;undefined' or 'thread'")
if(DUPLICATOR_SANITIZE)
  list(JOIN DUPLICATOR_SANITIZE "," _dup_sanitizers)
  add_compile_options(-fsanitize=${_dup_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_dup_sanitizers})
endif()

# Helper for the project's shared libraries: output name, flags, install.
function(duplicator_install_targets)
  install(TARGETS ${ARGN}
    RUNTIME DESTINATION ${DUPLICATOR_INSTALL_DIR}
    LIBRARY DESTINATION ${DUPLICATOR_INSTALL_DIR})
endfunction()
