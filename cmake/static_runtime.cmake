# Start-up of a door is paid on every call: loading and relocating the C++
# runtime and ncurses took most of it. With QN_STATIC_RUNTIME the programs
# carry both (about 0.4 MB more each, stripped); the C library stays shared,
# so name lookups through NSS and the system's libc updates keep working.
option(QN_STATIC_RUNTIME "Link libstdc++, libgcc and ncurses into the programs; the C library stays shared" ON)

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
