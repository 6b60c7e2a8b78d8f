#pragma once
// The GUI's drawing on the device: GUI coordinates (top-left origin, y down, floats) mapped onto the text
// and rectangle batcher (bottom-left origin, y up, whole pixels). It draws into whatever text batch is open.
#include "korv/gui.h"

class KorvGuiRenderer : public IGuiRenderer {
 public:
  int getWidth() override;
  int getHeight() override;
  int getFontHeight() override;
  void fillRect(float x0, float y0, float x1, float y1, u32 colour) override;
  void frameRect(float x0, float y0, float x1, float y1, u32 colour) override;
  void drawText(const char* text, int len, float x, float y, int hAlign, int vAlign, u32 colour,
                int scale) override;
  void measureText(const char* text, int len, float* w, float* h, int scale) override;
};

// The game's one instance, and the pointer through which the HUD reaches it.
extern KorvGuiRenderer korv_gui_renderer;
extern IGuiRenderer* gui_renderer;
