// The sky's colours by the sun's elevation in degrees (-90 night below .. 90 noon overhead): ten entries of
// [r, g, b], meaning (as the shaders read them)
//   0 ambient sky light            1 sun colour above the air        2 extinction per channel
//   3 horizon haze colour (added)  4 x: ambient strength             5 x: fog density per 100 units
//   6 x: sky brightness            7 scattering weights per channel  8 x: sun disc strength
//   9 x: sun glow strength
// Keyframes by elevation, linearly blended between neighbours and held beyond the first and last.

include("sky_lib.nut");

sky_keys <- [
  [-90.0, [[0.05, 0.06, 0.12], [0, 0, 0], [0.45, 0.15, 0.06], [0.0, 0.0, 0.02], [1, 0, 0], [0.25, 0, 0],
           [0.35, 0, 0], [3, 6, 15], [0, 0, 0], [0, 0, 0]]],
  [-8.0, [[0.07, 0.08, 0.16], [0, 0, 0], [0.45, 0.15, 0.06], [0.02, 0.01, 0.04], [1, 0, 0], [0.25, 0, 0],
          [0.4, 0, 0], [3, 6, 15], [0, 0, 0], [0.5, 0, 0]]],
  [0.0, [[0.45, 0.38, 0.4], [1.4, 0.7, 0.35], [0.45, 0.2, 0.1], [0.35, 0.12, 0.02], [1, 0, 0], [0.3, 0, 0],
         [0.8, 0, 0], [4, 5, 10], [2, 0, 0], [2.5, 0, 0]]],
  [5.0, [[0.7, 0.62, 0.6], [1.8, 1.2, 0.75], [0.45, 0.17, 0.07], [0.2, 0.08, 0.02], [1, 0, 0], [0.3, 0, 0],
         [0.95, 0, 0], [3, 6, 14], [2, 0, 0], [2, 0, 0]]],
  [25.0, [[0.9, 0.92, 1.0], [2.2, 2.0, 1.8], [0.45, 0.15, 0.06], [0.02, 0.02, 0.03], [1, 0, 0], [0.346021, 0, 0],
          [1, 0, 0], [3, 6, 15], [2, 0, 0], [1.5, 0, 0]]],
  [90.0, [[1.0, 1.0, 1.0], [2.4, 2.3, 2.2], [0.45, 0.15, 0.06], [0, 0, 0], [1, 0, 0], [0.346021, 0, 0],
          [1, 0, 0], [3, 6, 15], [2, 0, 0], [1.2, 0, 0]]],
];

function get_sky_colors(elevation) {
  local e = clamp_number(elevation, -90.0, 90.0);
  if (e <= sky_keys[0][0]) return sky_keys[0][1];
  local last = sky_keys.len() - 1;
  for (local i = 0; i < last; i++) {
    local a = sky_keys[i], b = sky_keys[i + 1];
    if (e <= b[0]) return blend_colors(a[1], b[1], (e - a[0]) / (b[0] - a[0]));
  }
  return sky_keys[last][1];
}
