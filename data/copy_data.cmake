# Copies the data folder SOURCE into the program directory DEST (script mode, run at build time so that
# files added later are picked up without listing them). Files are copied only when they differ.
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(file ${files})
  if(file STREQUAL "CMakeLists.txt" OR file STREQUAL "copy_data.cmake")
    continue()
  endif()
  if(file MATCHES "^shaders/")
    string(REGEX REPLACE "^shaders/" "" target ${file})
  else()
    set(target ${file})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${SOURCE}/${file} ${DEST}/${target}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "can't copy ${SOURCE}/${file} to ${DEST}/${target}")
  endif()
endforeach()
