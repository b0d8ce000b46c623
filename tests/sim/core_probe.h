// Two translation units built as the core is (cmake/Core.cmake), one with zyt_core_library's
// default and one with NO_EXCEPTIONS, each telling whether it was compiled with exceptions.
#pragma once

bool default_core_has_exceptions();
bool no_exceptions_core_has_exceptions();
