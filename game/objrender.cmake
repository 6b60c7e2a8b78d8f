# The device halves of the object drawing: binding the meshes and drawing the instance batches, the sphere
# shadow tiles and the trails. `gameobj` declares the instance layouts, so it sees the device's headers.
target_include_directories(gameobj PRIVATE $<TARGET_PROPERTY:d3d9,INTERFACE_INCLUDE_DIRECTORIES>)

add_library(game_render_objects STATIC
  ${CMAKE_CURRENT_LIST_DIR}/renderInstDraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shadowsDraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trailFxDraw.cpp
)
target_link_libraries(game_render_objects PUBLIC gameobj world_render korv_draw korv_shaders korv_gfx world core)
