# Start-up of a door is paid on every call: loading and relocating the C++
# runtime and ncurses took most of it, and the C library most of the rest.
# With QN_STATIC_RUNTIME the programs carry libstdc++, libgcc and ncurses
# (about 0.4 MB more each, stripped), and the door, started for every call,
# carries the C library as well: a static PIE, with nothing for the dynamic
# loader to do. The sysop's tools keep the C library shared.
option(QN_STATIC_RUNTIME "Link libstdc++, libgcc and ncurses into the programs, and the C library into the door" ON)

set(QN_CURSES_LIBRARIES ${CURSES_LIBRARIES})
set(QN_STATIC_RUNTIME_ACTIVE OFF)
if(QN_STATIC_RUNTIME AND NOT QN_SANITIZE AND NOT QN_FUZZ)
  find_library(QN_NCURSESW_STATIC NAMES libncursesw.a)
  find_library(QN_TINFO_STATIC NAMES libtinfo.a)
  if(QN_NCURSESW_STATIC AND QN_TINFO_STATIC)
    # A program with the target property QN_SHARED_RUNTIME set links ncurses
    # shared all the same: the benchmark's copy of the door as the Debian
    # package builds it, measured beside the static one.
    set(qn_shared "$<BOOL:$<TARGET_PROPERTY:QN_SHARED_RUNTIME>>")
    set(QN_CURSES_LIBRARIES)
    foreach(lib ${QN_NCURSESW_STATIC} ${QN_TINFO_STATIC})
      list(APPEND QN_CURSES_LIBRARIES "$<$<NOT:${qn_shared}>:${lib}>")
    endforeach()
    foreach(lib ${CURSES_LIBRARIES})
      list(APPEND QN_CURSES_LIBRARIES "$<${qn_shared}:${lib}>")
    endforeach()
    set(QN_STATIC_RUNTIME_ACTIVE ON)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles("int main() { return 0; }" QN_HAVE_STATIC_PIE)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT QN_HAVE_STATIC_PIE)
      message(STATUS "no static PIE here: the door links the C library shared")
    endif()
  else()
    message(STATUS "static ncurses not found: the programs link it shared")
  endif()
endif()

# For the programs only: tests and benchmarks link libraries built against
# the shared C++ runtime. Each is also listed (QN_PROGRAMS) for the tests,
# which start them.
function(qn_program target)
  set_property(GLOBAL APPEND PROPERTY QN_PROGRAMS ${target})
  if(QN_STATIC_RUNTIME AND NOT QN_SANITIZE AND NOT QN_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# The door itself. Static all through, its name lookups are kept to the C
# library's own services (files, and DNS for hosts: the owner of a link
# named in a diagnostic, a tcp: line's host); a name only another NSS
# module knows is shown as a number or not found. The linker still warns
# about getpwuid_r and getaddrinfo, whose other modules would need the
# shared C library. The copy of it the benchmark builds as the package links
# it (QN_SHARED_RUNTIME) stays shared.
function(qn_door_program target)
  if(QN_STATIC_RUNTIME_ACTIVE AND QN_HAVE_STATIC_PIE)
    # Alone: beside -static-libgcc, GCC links a static PIE against the
    # shared C library after all.
    set_property(GLOBAL APPEND PROPERTY QN_PROGRAMS ${target})
    target_link_options(${target} PRIVATE -static-pie)
    # Its name lookups kept to the C library's own services (name_services.h).
    target_compile_definitions(${target} PRIVATE QN_STATIC_C_LIBRARY=1)
  else()
    qn_program(${target})
  endif()
endfunction()
