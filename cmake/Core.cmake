# The core (hw, image, screen, run, main_ec, second_ec) is built freestanding in every
# configuration: no C++ standard library headers, no RTTI, no heap, and it talks to the machine
# only through the platform headers. A stray <string> fails here, not only in the UEFI build.
#
#   zyt_core_library(<target> [NO_EXCEPTIONS] <sources>...)
#
# The core throws and catches nothing and has no cleanups, but in the hosted builds (ecsim, the
# tests, the benchmarks, the fuzz targets) the virtual notebook ends a program by throwing
# sim::ProgramStop from a platform operation through core frames to its runner. So the core is
# compiled with -fexceptions by default: with -fno-exceptions the compiler may take every core
# function for one that never unwinds (clang marks them nounwind), and unwinding through them is
# undefined. NO_EXCEPTIONS is for a build whose platform ends a program without unwinding (a
# real-mode DOS build): -fno-exceptions. The choice is the target's ZYT_CORE_EXCEPTIONS property,
# which such a build may also set after the fact. The UEFI build compiles the core with rules of
# its own, without exceptions (cmake/Uefi.cmake).
function(zyt_core_library target)
  cmake_parse_arguments(PARSE_ARGV 1 core "NO_EXCEPTIONS" "" "")
  add_library(${target} STATIC ${core_UNPARSED_ARGUMENTS})
  zyt_warnings(${target})
  if(core_NO_EXCEPTIONS)
    set_target_properties(${target} PROPERTIES ZYT_CORE_EXCEPTIONS OFF)
  else()
    set_target_properties(${target} PROPERTIES ZYT_CORE_EXCEPTIONS ON)
  endif()
  target_compile_options(
    ${target} PRIVATE -ffreestanding -nostdinc++ -fno-rtti
    $<IF:$<BOOL:$<TARGET_PROPERTY:ZYT_CORE_EXCEPTIONS>>,-fexceptions,-fno-exceptions>)
  target_link_libraries(${target} PUBLIC platform_headers)
endfunction()
