# The game program: settings, window, main loop, and the game's init, tick and frame. Everything but the
# entry lives in `gameprog`, which the tests link.
add_library(gameprog STATIC
  ${CMAKE_CURRENT_LIST_DIR}/camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gameWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
)
target_link_libraries(gameprog PUBLIC game_hud game_render_objects gameobj world_render world korv core win32 d3d9)

qm_program(NAME game SOURCES ${CMAKE_CURRENT_LIST_DIR}/winMain.cpp LIBS gameprog win32_main)
# The libraries the program loads by name at run time.
foreach(library d3dcompiler_43 atiadlxx)
  if(TARGET ${library})
    add_dependencies(game ${library})
  endif()
endforeach()
