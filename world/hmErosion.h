#pragma once
// Droplet erosion: droplets run downhill from random lattice points with some inertia, pick up sediment
// where they are fast and steep, drop it where they slow down or climb, and carry the colour of the rock.
#include "core/math.h"
#include "misc/qz_types.h"

struct ErosionParams {
  float capacity;        // factor of the sediment a droplet can hold
  float evaporation;     // fraction of the water lost per step
  float erosionRate;     // fraction of the free capacity taken per step
  float depositionRate;  // fraction of the excess sediment dropped per step
  float inertia;         // weight of the previous direction against the downhill one
  float minSlope;        // smallest height drop used in the capacity
  float gravity;
  float darkening;       // strength of the deposit tint
  float4 depositColor;   // the sand colour mixed into picked-up sediment; w is the mixing weight

  ErosionParams()
      : ErosionParams(10.0f, 0.001f, 0.9f, 0.02f, 0.1f, 0.05f, 20.0f, 2.0f, float4(1.0f, 0.8f, 0.4f, 0.2f)) {}
  ErosionParams(float cap, float evap, float erosion, float deposition, float inert, float slope, float g,
                float dark, const float4& color)
      : capacity(cap), evaporation(evap), erosionRate(erosion), depositionRate(deposition), inertia(inert),
        minSlope(slope), gravity(g), darkening(dark), depositColor(color) {}
};

struct ErosionStats {
  u64 steps;             // all droplets' completed steps
  u64 pathsCut;          // droplets stopped at 1024 steps
  u64 randomDirections;  // directions drawn where the ground was flat
};

// Runs count droplets over hm_height and hm_ground (two draws each, plus one per random direction), then logs
// two statistics lines. Answers the statistics.
ErosionStats hm_erode(unsigned count, const ErosionParams* p);
