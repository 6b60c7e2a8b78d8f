# The device-free halves of the object drawing: the debug-drawing batch and the mesh-file reader.
add_library(korv_objdraw STATIC
  ${CMAKE_CURRENT_LIST_DIR}/debugVis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh.cpp
)
target_link_libraries(korv_objdraw PUBLIC core korv_base)
target_link_libraries(korv INTERFACE korv_objdraw)
