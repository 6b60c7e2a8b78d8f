# The developer keys and the help texts, part of the game program. The fragments are read in name order,
# before `gameprog` exists, so the sources are added once the folder is done.
cmake_language(DEFER CALL target_sources gameprog PRIVATE ${CMAKE_CURRENT_LIST_DIR}/devMode.cpp)
