# The launcher program pirnel: its settings, options screen and window as a library the tests link,
# and the entry.
add_library(launcher_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
)
target_link_libraries(launcher_app PUBLIC swrender korv_gui korv_sys korv_base win32)

qm_program(NAME pirnel SOURCES ${CMAKE_CURRENT_LIST_DIR}/main.cpp LIBS launcher_app win32_main)
