// SDL keys to virtual-key codes, and the US-layout character table of ToAscii.
#include "internal.h"

// Turns SDL keys into the virtual-key codes of Windows, and those codes into characters. The first
// match wins: letters by symbol, then runs of keys that are consecutive in both numberings and map
// by offset, then a switch for the rest. Shift, Ctrl and Alt come out as left or right codes,
// which win32_generic_vk folds into the plain ones. ToAscii reads only the plain Shift and Ctrl
// slots of the key state, so whoever fills that array must set those.
int win32_vk_from_sdl(const SDL_Keysym& key) {
  // Letters follow the keyboard layout (the key's symbol), so AZERTY's Z is 'Z' where QWERTY has W;
  // every other key follows its position.
  if (key.sym >= SDLK_a && key.sym <= SDLK_z) return 'A' + (key.sym - SDLK_a);
  SDL_Scancode sc = key.scancode;
  // Reached when the symbol is not a to z, as on a Cyrillic layout; the position then decides the
  // letter.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  // SDL places 0 after 9, so it cannot join the run above.
  if (sc == SDL_SCANCODE_0) return '0';
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
  // KP_5 is four past KP_1 and so gives VK_NUMPAD5; KP_0 comes after KP_9 and is left to the
  // switch.
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD1 + (sc - SDL_SCANCODE_KP_1);
  switch (sc) {
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    // Both Enter keys share one code, so the result cannot tell them apart.
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    // Keys without an entry, such as F13, end here.
    default: return 0;
  }
}

// Plain codes pass through, so applying it twice changes nothing.
int win32_generic_vk(int vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

// Writes one character and returns 1, or returns 0 and leaves out untouched.
int ToAscii(UINT vk, UINT scanCode, const BYTE* keyState, WORD* out, UINT flags) {
  (void)scanCode;
  (void)flags;
  if (!keyState || !out) return 0;
  // Bit 7 says a key is held down, bit 0 that a lock key is switched on, hence the two masks.
  bool shift = (keyState[VK_SHIFT] & 0x80) != 0;
  bool ctrl = (keyState[VK_CONTROL] & 0x80) != 0;
  bool caps = (keyState[VK_CAPITAL] & 1) != 0;
  bool num = (keyState[VK_NUMLOCK] & 1) != 0;
  int ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl wins over Shift and Caps Lock and gives a control code: Ctrl+C is 3. Without it, Shift
    // and Caps Lock cancel each other out, so both together give a small letter.
    if (ctrl) ch = (int)(vk - 'A' + 1);
    else ch = (shift != caps) ? (int)vk : (int)(vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9') {
    // Indexed by the digit, so it starts with the character above 0: Shift+2 gives @.
    static const char SHIFTED[] = ")!@#$%^&*(";
    ch = shift ? SHIFTED[vk - '0'] : (int)vk;
  } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
    // With Num Lock off, ch stays 0 and the key yields no character.
    if (num) ch = '0' + (int)(vk - VK_NUMPAD0);
  } else {
    struct Punct { UINT vk; char plain, shifted; };
    static const Punct PUNCT[] = {
        {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'},  {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
        {VK_OEM_3, '`', '~'},      {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},
        {VK_OEM_6, ']', '}'},      {VK_OEM_7, '\'', '"'},     {VK_SPACE, ' ', ' '},
        {VK_RETURN, '\r', '\r'},   {VK_TAB, '\t', '\t'},      {VK_BACK, '\b', '\b'},
        {VK_ESCAPE, 0x1B, 0x1B},   {VK_MULTIPLY, '*', '*'},   {VK_ADD, '+', '+'},
        {VK_SUBTRACT, '-', '-'},   {VK_DIVIDE, '/', '/'},
    };
    for (const Punct& p : PUNCT) {
      if (p.vk == vk) {
        ch = shift ? p.shifted : p.plain;
        break;
      }
    }
    // Kept out of the table because it depends on Num Lock, which the keypad operators in the
    // table do not.
    if (vk == VK_DECIMAL && num) ch = '.';
  }
  if (!ch) return 0;
  *out = (WORD)ch;
  return 1;
}
