# The script binding and the reloadable script VM, over the project's Squirrel library.
add_library(korv_script STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sqbind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqVMReload.cpp
)
target_link_libraries(korv_script PUBLIC squirrel korv_base core)
target_link_libraries(korv INTERFACE korv_script)
