#pragma once
// Input that reaches the engine as it does in the programs: SDL events pushed to a test window become window
// messages, whose window procedure queues input events; the key state seen by "held now" advances with each
// message removed. The window is made on first use at the program's screen_width x screen_height.

void test_input_reset();  // drops whatever is queued, as a tick's end does
// kind: an INPUT_ event kind; key: the button (1 left, 2 right, 4 middle), the wheel's notches, or a letter
// 'A'-'Z' or VK_CONTROL for keys; x, y: client pixels for the mouse.
void test_input_event(int kind, int key, float x, float y);
