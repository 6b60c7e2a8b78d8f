/*
 * Constant initialisation makes the shared generator usable even from other files' static
 * constructors.
 */
#include "core/rnd.h"

Rnd game_rnd = {12345};
