# Warnings for the project's own targets; third-party code is not affected. They become errors
# only where the project controls the compiler: the development and CI presets set
# CMAKE_COMPILE_WARNING_AS_ERROR, a plain configure does not.
function(zyt_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align)
  # GCC 12 at -O3 reports overlapping copies inside std::string's own concatenation (GCC bug
  # 105651, mended in GCC 13): a false positive in library code, not in ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
