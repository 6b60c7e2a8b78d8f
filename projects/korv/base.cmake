# Log, fatal errors and assertions, program paths, timer.
add_library(korv_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
)
target_link_libraries(korv_base PRIVATE win32)
target_link_libraries(korv INTERFACE korv_base)
