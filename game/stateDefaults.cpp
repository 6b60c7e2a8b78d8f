// State that the loading screen's drawing owns, for a program built before it is part of it.
// Each definition is weak, so the owning module's own definition replaces it once that module is linked.
// Without its drawing the loading screen shows nothing new; the frame is presented as it is.
__attribute__((weak)) void draw_loading_screen() {}
