/*
 * Keeps keyboard and mouse input for one step in two forms: a linked queue of events, and summary
 * state such as key bits, last key and wheel total. Adding an event appends a node at the tail and
 * updates the summary at once; popping takes nodes from the head and leaves the summary alone.
 * Ending the frame frees unpopped nodes and clears the summary, so readers of either form must run
 * before it. The window handle must be set first, because capture and coordinate conversion use
 * it. The state is plain globals without locks.
 */
#include "korv/input.h"

#include "win32.h"

unsigned char key_table[256];
// Per key: the modifier flags held when it went down since the last input_end_frame (all its presses).
static int press_modifiers[256];

// The game's display mode (its renderer defines it). The launcher has no renderer and is never
// fullscreen: the weak reference stays null there without pulling the renderer in.
extern bool d3d_fullscreen __attribute__((weak));

namespace {

struct EventNode {
  InputEvent event;
  EventNode* next;
};

// Both pointers are null when the queue is empty and both are set otherwise. The queue owns its
// nodes until they are popped or the frame ends.
EventNode* queue_head = nullptr;
EventNode* queue_tail = nullptr;
HWND input_window = nullptr;
float mouse_x = 0, mouse_y = 0;
bool mouse_captured = false;
bool mouse_in_window = false;
int last_key = 0, last_char = 0;
int wheel_total = 0;

// In a Win32 key state byte the high bit means held and the low bit means toggled, so the lock
// keys are tested with 1 and the others with 0x80.
int state_flags(const BYTE* state) {
  int flags = 0;
  if (state[VK_SHIFT] & 0x80) flags |= INPUT_SHIFT;
  if (state[VK_CONTROL] & 0x80) flags |= INPUT_CTRL;
  if (state[VK_MENU] & 0x80) flags |= INPUT_ALT;
  if (state[VK_CAPITAL] & 1) flags |= INPUT_CAPS;
  if (state[VK_SCROLL] & 1) flags |= INPUT_SCROLL;
  if (state[VK_NUMLOCK] & 1) flags |= INPUT_NUM;
  if (state[VK_LBUTTON] & 0x80) flags |= INPUT_LMB;
  if (state[VK_RBUTTON] & 0x80) flags |= INPUT_RMB;
  if (state[VK_MBUTTON] & 0x80) flags |= INPUT_MMB;
  return flags;
}

// Clamped to 0 .. size - 1, and never below 0 while the size is still 0.
int clamp_to(int v, int size) {
  if (v > size - 1) v = size - 1;
  return v < 0 ? 0 : v;
}

// ToAscii answers 0 for a key without a character and a negative count for a dead key; both give 0
// here. Two characters come back packed in one word, the first in the low byte.
int key_char(int key, int scanCode, const BYTE* state) {
  WORD word = 0;
  return ToAscii((UINT)key, (UINT)scanCode, state, &word, 0) > 0 ? word : 0;
}

const char* const KEY_NAMES_LOW[0x30] = {
    "?", "Left Mouse Button", "Right Mouse Button", "?", "Middle Mouse Button", "?", "?", "?",
    "Backspace", "Tab", "?", "?", "?", "Enter", "?", "?",
    "Shift", "Ctrl", "Alt", "Pause", "Caps Lock", "?", "?", "?",
    "?", "?", "?", "Escape", "?", "?", "?", "?",
    "Space", "Page Up", "Page Down", "End", "Home", "Left Arrow", "Up Arrow", "Right Arrow",
    "Down Arrow", "?", "?", "?", "?", "Insert", "Delete", "?",
};

}  // namespace

void input_init(HWND window) {
  input_window = window;
  POINT p = {0, 0};
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  mouse_x = (float)p.x;
  mouse_y = (float)p.y;
  for (unsigned char& k : key_table) k = 0;
  for (int& m : press_modifiers) m = 0;
}

void input_add_event(int kind, int key, int scanCode, int flags, int x, int y) {
  EventNode* node = new EventNode;
  InputEvent& e = node->event;
  e.kind = kind;
  e.ch = 0;
  BYTE state[256];
  // This is the state as of the messages this thread has taken from its queue, so the modifiers
  // match the message being handled even if the keys have changed since.
  GetKeyboardState(state);
  switch (kind) {
    case INPUT_KEY_DOWN:
    case INPUT_KEY_UP:
      // The unsigned cast turns a negative key into a huge number, so one comparison guards both
      // ends of key_table.
      if ((unsigned)key <= 255) {
        if (kind == INPUT_KEY_UP) {
          key_table[key] |= KEY_RELEASED;
        } else if (!(flags & INPUT_REPEAT)) {
          // Auto-repeats skip this, so a held key counts as pressed only in the step where it went
          // down. The repeats are still queued.
          key_table[key] |= KEY_PRESSED;
          press_modifiers[key] |= state_flags(state) & (INPUT_SHIFT | INPUT_CTRL | INPUT_ALT);
        }
      }
      e.ch = key_char(key, scanCode, state);
      e.key = key;
      e.wheel = 0;
      break;
    case INPUT_MOUSE_DOWN:
      e.key = key;
      e.wheel = 0;
      // Buttons 1, 2 and 4 equal VK_LBUTTON, VK_RBUTTON and VK_MBUTTON, so they share key_table
      // with the keyboard and the same queries work for both.
      key_table[key] |= KEY_PRESSED;
      // Capture keeps moves and the release coming to this window when the drag leaves it.
      SetCapture(input_window);
      mouse_captured = true;
      break;
    case INPUT_MOUSE_UP: {
      e.key = key;
      e.wheel = 0;
      key_table[key] |= KEY_RELEASED;
      ReleaseCapture();
      // The release is reported at the last stored move position, not at the x and y passed in,
      // and the cursor is put back there. The stored position is in client pixels, so it is
      // converted for SetCursorPos.
      POINT p = {(LONG)mouse_x, (LONG)mouse_y};
      x = p.x;
      y = p.y;
      ClientToScreen(input_window, &p);
      SetCursorPos(p.x, p.y);
      mouse_captured = false;
      break;
    }
    case INPUT_WHEEL: {
      e.key = 0;
      e.wheel = key;
      // Wheel positions arrive in screen coordinates, unlike the other mouse events, and must be
      // converted before the clamp below. The notches come in through key.
      POINT p = {x, y};
      ScreenToClient(input_window, &p);
      x = p.x;
      y = p.y;
      break;
    }
    default:
      e.key = key;
      e.wheel = 0;
      break;
  }
  // INPUT_REPEAT can come only from the caller; the keyboard state supplies the rest.
  e.flags = flags | state_flags(state);
  // Key events ignore x and y and carry the last stored mouse position.
  if (kind == INPUT_KEY_DOWN || kind == INPUT_KEY_UP) {
    e.x = mouse_x;
    e.y = mouse_y;
  } else {
    // A captured drag can leave the window: with a width of 800, x = -5 becomes 0 and x = 900
    // becomes 799.
    e.x = (float)clamp_to(x, screen_width);
    e.y = (float)clamp_to(y, screen_height);
  }
  node->next = nullptr;
  if (queue_tail) queue_tail->next = node;
  else queue_head = node;
  queue_tail = node;
  // After a button press last_key holds the button number and last_char is 0.
  if (kind == INPUT_KEY_DOWN || kind == INPUT_MOUSE_DOWN) {
    last_key = e.key;
    last_char = e.ch;
  } else if (kind == INPUT_MOUSE_MOVE) {
    // Only moves change the stored position, and they store the clamped values.
    mouse_x = e.x;
    mouse_y = e.y;
  } else if (kind == INPUT_WHEEL) {
    wheel_total += e.wheel;
  }
}

bool input_pop_event(InputEvent* out) {
  EventNode* node = queue_head;
  if (!node) return false;
  *out = node->event;
  queue_head = node->next;
  // Without this the next add would link its node to the one deleted below.
  if (!queue_head) queue_tail = nullptr;
  delete node;
  return true;
}

void input_end_frame() {
  for (unsigned char& k : key_table) k = 0;
  for (int& m : press_modifiers) m = 0;
  while (queue_head) {
    EventNode* next = queue_head->next;
    delete queue_head;
    queue_head = next;
  }
  queue_tail = nullptr;
  last_key = last_char = 0;
  wheel_total = 0;
}

void input_update() {
  // The address is tested first because reading the variable with no definition linked would go
  // through a null pointer.
  bool fullscreen = &d3d_fullscreen && d3d_fullscreen;
  if (mouse_captured || fullscreen) {
    mouse_in_window = true;
    return;
  }
  POINT cursor;
  RECT client;
  if (!GetCursorPos(&cursor) || !GetClientRect(input_window, &client)) {
    mouse_in_window = false;
    return;
  }
  // The rectangle is converted as two points, and the null target means screen coordinates, the
  // ones GetCursorPos uses.
  MapWindowPoints(input_window, nullptr, (POINT*)&client, 2);
  bool inside = cursor.x >= client.left && cursor.x < client.right && cursor.y >= client.top &&
                cursor.y < client.bottom;
  // WindowFromPoint rules out spots where another window covers the client area.
  mouse_in_window = inside && WindowFromPoint(cursor) == input_window;
}

bool input_mouse_in_window() { return mouse_in_window; }
// Asks Windows instead of key_table, so input_end_frame does not affect the answer.
bool input_key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
bool input_key_pressed(int vk) { return (key_table[vk] & KEY_PRESSED) != 0; }
bool input_key_released(int vk) { return (key_table[vk] & KEY_RELEASED) != 0; }
bool input_key_pressed_with(int vk, int modifiers) {
  return input_key_pressed(vk) && (press_modifiers[vk] & modifiers) == modifiers;
}

void input_get_mouse(float* x, float* y) {
  *x = mouse_x;
  *y = mouse_y;
}

void input_set_mouse(float x, float y) {
  POINT p = {(LONG)x, (LONG)y};
  ClientToScreen(input_window, &p);
  SetCursorPos(p.x, p.y);
}

int input_get_wheel() { return wheel_total; }
int input_last_key() { return last_key; }
int input_last_char() { return last_char; }

const char* input_key_name(int vk) {
  // Static storage starts zeroed and only the first byte is written, so the second stays the
  // terminator. The returned names remain valid for the whole run.
  static char digits[10][2], letters[26][2];
  static const char* const NUMPAD[10] = {"NumPad 0", "NumPad 1", "NumPad 2", "NumPad 3", "NumPad 4",
                                         "NumPad 5", "NumPad 6", "NumPad 7", "NumPad 8", "NumPad 9"};
  static const char* const FKEYS[12] = {"F1", "F2", "F3", "F4", "F5", "F6",
                                        "F7", "F8", "F9", "F10", "F11", "F12"};
  if (vk < 0 || vk > 255) return "?";
  if (vk < 0x30) return KEY_NAMES_LOW[vk];
  if (vk <= 0x39) {
    // Virtual key codes for digits and letters equal their ASCII codes: 0x35 fills digits[5] with
    // "5".
    digits[vk - 0x30][0] = (char)vk;
    return digits[vk - 0x30];
  }
  if (vk >= 0x41 && vk <= 0x5A) {
    letters[vk - 0x41][0] = (char)vk;
    return letters[vk - 0x41];
  }
  if (vk >= 0x60 && vk <= 0x69) return NUMPAD[vk - 0x60];
  if (vk >= 0x70 && vk <= 0x7B) return FKEYS[vk - 0x70];
  switch (vk) {
    case 0x5B: return "Left Win";
    case 0x5C: return "Right Win";
    case 0x5D: return "Application";
    case 0x6A: return "Multiply";
    case 0x6B: return "Add";
    case 0x6D: return "Subtract";
    case 0x6E: return "Decimal";
    case 0x6F: return "Divide";
    case 0x90: return "Num Lock";
    case 0x91: return "Scroll Lock";
    case 0xBA: return "Semicolon";
    case 0xBB: return "Equals";
    case 0xBC: return "Comma";
    case 0xBD: return "Minus";
    case 0xBE: return "Period";
    case 0xBF: return "Slash";
    case 0xC0: return "Grave";
    case 0xDB: return "Left bracket";
    case 0xDC: return "Backslash";
    case 0xDD: return "Right bracket";
    case 0xDE: return "Apostrophe";
    default: return "?";
  }
}
