# The Direct3D renderer's device and frame, vertex declarations and render states, buffer and texture pools,
# render targets, DDS textures and the texture cache. The program supplies game_render, game_on_resize,
# draw_loading_screen and the cfg_ settings (d3d_game.h); the shader table comes from korv_shaders, the mesh
# cache (emptied by close_d3d) from korv_draw.
add_library(korv_gfx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/d3d_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/d3d_globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/d3d_misc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/d3d_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/d3d_vbuf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dds.cpp
)
target_link_libraries(korv_gfx PUBLIC d3d9 core korv_base win32)
target_link_libraries(korv INTERFACE korv_gfx)
