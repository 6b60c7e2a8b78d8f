// Loading screens without the engine's font: nothing is drawn.
void draw_loading_screen() {}
