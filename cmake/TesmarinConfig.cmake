# What the build settles for the program, shared by the project and the benchmarks' own
# build: the version and the contact address, as the header config-tesmarin.h of the
# interface library tesmarin_config.
set(TESMARIN_VERSION 1.0.0)
set(TESMARIN_CONTACT "tesmarin@example.org" CACHE STRING
    "Contact address shown on the About page and opened as a mailto: link")

function(tesmarin_add_config)
  include(GNUInstallDirs)
  set(TESMARIN_LOCALEDIR ${CMAKE_INSTALL_FULL_LOCALEDIR})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/config-tesmarin.h.in
                 ${CMAKE_BINARY_DIR}/generated/config-tesmarin.h @ONLY)
  add_library(tesmarin_config INTERFACE)
  target_include_directories(tesmarin_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
endfunction()
