#pragma once
// Terrain stamps shared by generation (on hm_height) and the game's objects (on hm_target_height): a noisy
// fault line, a crater and the building templates.
#include "core/color.h"

struct BuildingTemplate {
  int w, h;             // cells in x and z
  float scale;          // height of the digit 9
  const char* heights;  // (h + 1) x (w + 1) corner digits; the first row is the highest z
  const char* tiles;    // h x w letters 'a'.. (tile index 0..), '.' none; first row = row h - 1
  const char* variants; // h x w digits laid out like tiles; the low three bits are the tile variant

  float cornerHeight(int x, int z) const;  // -1000 for a character that is not a digit
  int tile(int x, int z) const;            // -1 for none
  int variant(int x, int z) const;
};

// 0: the castle (18 x 18); 1..3: small buildings (4 x 4, 4 x 10, 10 x 4).
extern const BuildingTemplate building_templates[4];

// A fault across the direction through (x, z): the side toward the direction rises by height * raise, the
// other sinks by height * (1 - raise), within an ellipse of 64 cells along and 128 across. Scarp cells are
// coloured from the ramp (null: not) and get landType (-1: unchanged). One draw of game_rnd.
void hm_fault_line(const ColorRamp* ramp, int landType, float x, float z, float dirX, float dirZ, float height,
                   float raise, u8 alpha, float* grid);
// A bowl with a rounded rim around (x, z); only ever lowers the grid.
void hm_crater(float* grid, float x, float z, float radius, float depth);
// Levels the template's footprint centred on cell (x, z) to its digit heights around the mean (keepBase: the
// mean without the template's own heights) and marks its tile cells as buildings. sel -1: the castle, else
// template (sel mod 3) + 1 with sel taken as unsigned.
void hm_stamp_building(int x, int z, int sel, float* grid, bool keepBase);
