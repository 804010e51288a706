# Each layer's library exports a directory holding its own headers alone, as
# "<layer>/name.h": an include of a layer the target does not link fails to
# compile instead of building by accident.
function(qn_layer_headers target layer)
  set(dir ${CMAKE_BINARY_DIR}/layers/${layer})
  if(NOT EXISTS ${dir}/${layer})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${layer} ${dir}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
