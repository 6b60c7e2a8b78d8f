# Shaders (table, compilation, cache files, hot reload) and the on-screen error message they report to.
add_library(korv_shaders STATIC
  ${CMAKE_CURRENT_LIST_DIR}/d3d_shaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
)
# korv_gfx holds the device pointer.
target_link_libraries(korv_shaders PUBLIC korv_gfx korv_base core win32 d3d9 d3dcompiler)
target_link_libraries(korv INTERFACE korv_shaders)
