#pragma once
// The water step written as the plain cell-by-cell sweep; the fast step must match it bit for bit.
void reference_simulate_water(float dt);
