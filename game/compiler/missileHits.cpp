// What each missile does to the world where it touches the land or water; every effect ends with the kill,
// so it happens once. Random values come from game_rnd in the order written.
#include "core/color.h"
#include "core/rnd.h"
#include "game/compiler/missiles.h"
#include "game/compiler/staticObjects.h"
#include "world/hmStamps.h"
#include "world/hmap.h"

// The next output x 2^-32, exact in double precision, so a formula over it is rounded only once.
static double exact_uniform() { return double(game_rnd.next()) * 0x1p-32; }

void Fireball::onHitGround() {
  hm_scorch(pos, 2.0f);
  kill();
}

void Waterball::onHitGround() {
  hm_add_water_ball(pos, 5.0f);
  kill();
}

// A fault through the hit point across the horizontal direction of flight: the side it flew towards rises.
void FaultMissile::onHitGround() {
  static const ColorRamp scarp(argb8(0xC8967846).toFloat4(), argb8(0x64963C0F).toFloat4());
  const double u1 = exact_uniform();
  const float raise = float(0.4 + 0.2 * u1);
  const double u2 = exact_uniform();
  const float height = float(3.0 * (1.0 + u2));
  hm_fault_line(&scarp, 1, pos.getX(), pos.getZ(), velocity.getX(), velocity.getZ(), height, raise, 255,
                hm_target_height);
  kill();
}

// Building template 1 or 2, centred on the cell nearest to the hit.
void HouseMissile::onHitGround() {
  const int sel = int(game_rnd.next() & 1);
  hm_stamp_building(round_int(pos.getX()), round_int(pos.getZ()), sel, hm_target_height, false);
  kill();
}

// Cut into the current heights at once and into the targets, so the relaxation keeps it.
void CraterMissile::onHitGround() {
  const double u1 = exact_uniform();
  const float radius = float(5.0 * (1.0 + u1));
  const double u2 = exact_uniform();
  const float depth = float(0.5 * (1.0 + u2));
  hm_crater(hm_height, pos.getX(), pos.getZ(), radius, depth);
  hm_crater(hm_target_height, pos.getX(), pos.getZ(), radius, depth);
  kill();
}

void HillMissile::onHitGround() {
  hm_raise_land(pos, 10.0f, 0.5f);
  kill();
}

void PitMissile::onHitGround() {
  hm_raise_land(pos, 10.0f, -0.5f);
  kill();
}

void WaterSourceMissile::onHitGround() {
  add_water_source(pos, 3.0f, 5.0f);
  kill();
}

void WaterSinkMissile::onHitGround() {
  add_water_source(pos, 3.0f, -5.0f);
  kill();
}
