// include runs each file once per VM, and a missing one fails without stopping the script.
include("main.nut");
include("missing.nut");
local x = 0;
do { x++; } while (x < 10);
switch (x) { case 10: x = "ten"; break; default: x = null; }
::result <- x;
