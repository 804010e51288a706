# The run-time error address is made from std::source_location: say so at
# once, not as an error deep in the build. g++ has it from 11, clang with
# libstdc++ 12 from 15 (the library's version uses a built-in clang 15 brought).
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([=[
#include <source_location>
int main() { return static_cast<int>(std::source_location::current().line()); }
]=] QN_HAVE_SOURCE_LOCATION)
if(NOT QN_HAVE_SOURCE_LOCATION)
  message(FATAL_ERROR
    "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${CMAKE_CXX_COMPILER}) with this standard library "
    "has no std::source_location, which the programs need: use g++ 11 or later, or clang 15 or later "
    "(Debian: g++ from build-essential; clang-16 and CXX=clang++-16). "
    "The test's output is in ${CMAKE_BINARY_DIR}/CMakeFiles/CMakeError.log.")
endif()
