#pragma once
// The input layer between the window procedures and their consumers: a queue of input events and the
// per-step key state. The window procedure turns each keyboard and mouse message into one
// input_add_event; the game reads key_table in its tick, the GUI drains the queue. One thread.
struct HWND__;
typedef struct HWND__* HWND;

enum {
  INPUT_KEY_DOWN = 1,
  INPUT_KEY_UP = 2,
  INPUT_MOUSE_DOWN = 3,
  INPUT_MOUSE_UP = 4,
  INPUT_MOUSE_MOVE = 5,
  INPUT_WHEEL = 6,
};

// InputEvent::flags. All but INPUT_REPEAT come from the keyboard state when the event is queued.
enum {
  INPUT_SHIFT = 0x1,
  INPUT_CTRL = 0x2,
  INPUT_ALT = 0x4,
  INPUT_CAPS = 0x8,  // toggled on
  INPUT_SCROLL = 0x10,
  INPUT_NUM = 0x20,
  INPUT_REPEAT = 0x40,  // a key's auto-repeat, or the second press of a double click
  INPUT_LMB = 0x80,
  INPUT_RMB = 0x100,
  INPUT_MMB = 0x200,
};

struct InputEvent {
  int kind;   // INPUT_KEY_DOWN ... INPUT_WHEEL
  int key;    // virtual key; the button (1 left, 2 right, 4 middle); 0 for the wheel
  int flags;
  int ch;     // for key events the character ToAscii gives in the current state, else 0
  int wheel;  // notches for wheel events (positive away from the user), else 0
  float x, y; // client pixels
};

// Per virtual key since the last input_end_frame: went down / went up (both can be set).
enum { KEY_PRESSED = 1, KEY_RELEASED = 2 };
extern unsigned char key_table[256];

// The screen size positions are clamped to (the back buffer in the game, the pixel buffer in the
// launcher): each program defines these two.
extern int screen_width;
extern int screen_height;

// Remembers the window, reads the cursor into the last mouse position, clears key_table.
void input_init(HWND window);
// Queues one event and updates the state; called only by the window procedures.
void input_add_event(int kind, int key, int scanCode, int flags, int x, int y);
// Moves the oldest event to out; false (out untouched) when none waits.
bool input_pop_event(InputEvent* out);
// Ends a step: clears key_table, drops every queued event, zeroes last key, last char and wheel total.
void input_end_frame();
// Recomputes whether the mouse belongs to the window (captured, fullscreen, or over its client area).
void input_update();
bool input_mouse_in_window();
bool input_key_down(int vk);      // held now
bool input_key_pressed(int vk);   // vk 0-255
bool input_key_released(int vk);  // vk 0-255
// Pressed with every one of the modifiers (INPUT_SHIFT, INPUT_CTRL, INPUT_ALT) held as it went down: a
// quick chord is often released again before the tick that reads it. vk 0-255.
bool input_key_pressed_with(int vk, int modifiers);
void input_get_mouse(float* x, float* y);
// Moves the cursor to the client position; the stored position follows when the move arrives.
void input_set_mouse(float x, float y);
int input_get_wheel();
int input_last_key();
int input_last_char();
const char* input_key_name(int vk);  // "?" for codes without a name
