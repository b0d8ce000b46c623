# Installs the build BUILD_DIR into PREFIX (emptied first) and checks what landed there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(ecsim ${PREFIX}/bin/ecsim)
if(NOT EXISTS ${ecsim})
  message(FATAL_ERROR "no ${ecsim}")
endif()
execute_process(COMMAND ${ecsim} --version RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(status OR NOT version MATCHES "^ecsim ${VERSION}")
  message(FATAL_ERROR "ecsim --version: status ${status}, \"${version}\"")
endif()
message(STATUS "installed ${version}")

if(EXPECT_MANUAL)
  set(manual ${PREFIX}/share/man/man1/ecsim.1)
  if(NOT EXISTS ${manual})
    message(FATAL_ERROR "no ${manual}")
  endif()
  file(READ ${manual} text)
  # help2man writes a dash as \-.
  if(NOT text MATCHES "Main EC flash" OR NOT text MATCHES "ecsim ${VERSION}")
    message(FATAL_ERROR "${manual} lacks the options or the version")
  endif()
endif()

# The EFI applications come with a build that made them (the UEFI test's, or the uefi preset).
if(EXISTS ${BUILD_DIR}/tests/uefi/efi/ZYTBURNR.EFI)
  foreach(program ZYTBURNR ZYTBURN2)
    if(NOT EXISTS ${PREFIX}/share/zytburn/${program}.EFI)
      message(FATAL_ERROR "no ${PREFIX}/share/zytburn/${program}.EFI")
    endif()
  endforeach()
endif()
