# The loading screen's message and progress. Without a device nothing is drawn or presented.
add_library(korv_loading STATIC ${CMAKE_CURRENT_LIST_DIR}/loading.cpp)
target_link_libraries(korv_loading PUBLIC korv_base core)
target_link_libraries(korv INTERFACE korv_loading)
