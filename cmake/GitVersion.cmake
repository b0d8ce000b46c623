# Writes OUT, a header with ecsim's version: the project's VERSION and, when the sources are a git
# checkout, the commit they were built from ("+" when they differ from it). Run at every build;
# the header is rewritten only when the text changes, so nothing recompiles needlessly.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUT=... -P GitVersion.cmake
set(text "${VERSION}")
find_program(git_program git)
if(git_program)
  execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit RESULT_VARIABLE failed ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed AND commit)
    execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} status --porcelain
                            --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(changes)
      set(commit "${commit}+")
    endif()
    set(text "${VERSION} (commit ${commit})")
  endif()
endif()
set(content "// Made by cmake/GitVersion.cmake at build time.\n#pragma once\n\nconstexpr char ECSIM_VERSION[] = \"${text}\";\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUT} "${content}")
endif()
