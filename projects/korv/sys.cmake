# Input events and key state; registry settings, directory watcher, GPU activity.
add_library(korv_sys STATIC
  ${CMAKE_CURRENT_LIST_DIR}/input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dirWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpuStats.cpp
)
target_link_libraries(korv_sys PUBLIC win32 PRIVATE korv_base adl_api)
target_link_libraries(korv INTERFACE korv_sys)
