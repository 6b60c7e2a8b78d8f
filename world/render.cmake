# The world's drawing: land resources and map uploads, land, water and horizon, the scripted sky and the
# post-effects. Above the device and the shader table; the game defines what it reads of the frame.
add_library(world_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/hmRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hmGridErosion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky.cpp
  ${CMAKE_CURRENT_LIST_DIR}/postfx.cpp
)
target_link_libraries(world_render PUBLIC world korv_gfx korv_shaders korv_script korv_base core d3d9)
