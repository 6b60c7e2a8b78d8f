# The retained GUI: elements and lengths, layout, screen and event dispatch, behaviours.
add_library(korv_gui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/gui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
)
target_link_libraries(korv_gui PUBLIC core korv_base korv_sys)
target_link_libraries(korv INTERFACE korv_gui)
