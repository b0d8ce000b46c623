# Warnings for the project's own targets; third-party code is not affected. They become errors
# only where the project controls the compiler: the development and CI presets set
# CMAKE_COMPILE_WARNING_AS_ERROR, a plain configure does not.
function(zyt_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align)
endfunction()
