# Uncompressed 32-bit TGA images (the bitmap font of both programs).
add_library(korv_tga STATIC ${CMAKE_CURRENT_LIST_DIR}/tga.cpp)
target_link_libraries(korv_tga PUBLIC core korv_base)
target_link_libraries(korv INTERFACE korv_tga)
