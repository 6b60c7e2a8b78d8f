// Helpers of sky.nut.

// v brought into lo..hi; a value that is not a number (NaN) gives lo.
function clamp_number(v, lo, hi) {
  if (v >= lo && v <= hi) return v;
  return v > hi ? hi : lo;
}

// The colour lists a and b blended by t (0 gives a, 1 gives b), entry by entry.
function blend_colors(a, b, t) {
  local out = [];
  for (local i = 0; i < a.len(); i++) {
    local ca = a[i], cb = b[i];
    out.append([ca[0] + (cb[0] - ca[0]) * t, ca[1] + (cb[1] - ca[1]) * t, ca[2] + (cb[2] - ca[2]) * t]);
  }
  return out;
}
