#pragma once
// The HUD on a recording renderer, with the player and the spell bar of a fresh game, and input sent through
// an offscreen window as a person would make it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/hud.h"

class Player;

struct RecordingGuiRenderer final : IGuiRenderer {
    struct Call {
        std::string what;  // "fill", "frame", or the text drawn
        float x0, y0, x1, y1;
        u32 colour;
    };
    int w, h, fontHeight;
    std::vector<Call> calls;

    RecordingGuiRenderer(int w_, int h_, int fontHeight_) : w(w_), h(h_), fontHeight(fontHeight_) {}
    int getWidth() override { return w; }
    int getHeight() override { return h; }
    int getFontHeight() override { return fontHeight; }
    void fillRect(float x0, float y0, float x1, float y1, u32 colour) override
    {
        calls.push_back({"fill", x0, y0, x1, y1, colour});
    }
    void frameRect(float x0, float y0, float x1, float y1, u32 colour) override
    {
        calls.push_back({"frame", x0, y0, x1, y1, colour});
    }
    void drawText(const char* text, int, float x, float y, int, int, u32 colour, int) override
    {
        calls.push_back({text, x, y, x, y, colour});
    }
    // Eight pixels a character at scale 1.
    void measureText(const char* text, int, float* tw, float* th, int scale) override
    {
        *tw = float(std::string(text).size() * 8 * scale);
        *th = float(fontHeight * scale);
    }
};

// Input through the test window; the key state that "held now" reads follows each message handled.
void hud_input_mouse(bool down, int button, int x, int y);  // button 1 left, 2 right
void hud_input_move(int x, int y);
void hud_input_ctrl(bool down);
void hud_input_drop();  // drops whatever is queued, as a tick's end does

// A game with its player (cur_player, the spell bar filled as at start-up) and the HUD on a 1280 x 720
// recording renderer with a 16-pixel font; everything is taken down again afterwards.
class HudGame : public ::testing::Test {
protected:
    RecordingGuiRenderer renderer{1280, 720, 16};
    Player* player = nullptr;

    void SetUp() override;
    void TearDown() override;
    // The centre of the grid button showing spell_grid entry i.
    void gridButtonCentre(int i, int* x, int* y);
    void click(int button, int i);
};
