# The heads-up display and the statistics overlay, drawn with the engine's font and GUI renderer. The game's
# own state they set (mouse_look_active) and the main loop's histories they read come from the program that
# links them.
if(TARGET korv_draw)
  add_library(game_hud STATIC
    ${CMAKE_CURRENT_LIST_DIR}/hud.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stats.cpp
  )
  target_link_libraries(game_hud PUBLIC gameobj korv_gui korv_draw korv_gfx korv_sys win32)
endif()
