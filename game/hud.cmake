# The heads-up display and the statistics overlay. The game's own state they set (mouse_look_active), the
# main loop's histories and the renderer they draw through come from the program that links them.
add_library(game_hud STATIC
  ${CMAKE_CURRENT_LIST_DIR}/hud.cpp
)
target_link_libraries(game_hud PUBLIC gameobj korv_gui korv_sys win32)
if(TARGET korv_draw)
  target_sources(game_hud PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stats.cpp)
  target_link_libraries(game_hud PUBLIC korv_draw korv_gfx)
endif()
