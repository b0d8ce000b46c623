# The core (hw, image, screen, run, main_ec, second_ec) is built freestanding in every
# configuration: no C++ standard library headers, no exceptions, no RTTI, no heap, and it talks to
# the machine only through the platform headers. A stray <string> fails here, not only in the UEFI
# build. Unwind tables are kept so that a hosted platform backend may end a program by unwinding
# through core frames.
function(zyt_core_library target)
  add_library(${target} STATIC ${ARGN})
  zyt_warnings(${target})
  target_compile_options(${target} PRIVATE -ffreestanding -nostdinc++ -fno-exceptions -fno-rtti
                                           -funwind-tables)
  target_link_libraries(${target} PUBLIC platform_headers)
endfunction()
