# The engine's drawing on the device: the bitmap font and its quad batcher, the GUI renderer over it, the
# debug-drawing and mesh device halves, screenshots, the error banner and on-screen messages.
find_path(QM_STB_INCLUDE stb/stb_image_write.h REQUIRED)
add_library(korv_draw STATIC
  ${CMAKE_CURRENT_LIST_DIR}/debugVisDraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/korvGuiRenderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meshCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp
)
target_include_directories(korv_draw PRIVATE ${QM_STB_INCLUDE})
target_link_libraries(korv_draw PUBLIC korv_gfx korv_loading korv_shaders korv_tga korv_objdraw korv_gui korv_base core d3d9)
target_link_libraries(korv INTERFACE korv_draw)
