# The loading screen's message and progress, device-free: the font module (korv_draw) draws and presents them.
add_library(korv_loading STATIC ${CMAKE_CURRENT_LIST_DIR}/loading.cpp)
target_link_libraries(korv_loading PUBLIC korv_base core)
target_link_libraries(korv INTERFACE korv_loading)
