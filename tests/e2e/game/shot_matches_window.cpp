// Compares a saved screenshot with what an X window shows now.
// Usage: shot_matches_window SHOT.png WINDOW_ID
// Prints the sizes and how many pixels differ; succeeds when the sizes are equal and at most a quarter of the
// pixels differ in any channel by more than 24 (the scene goes on moving between the shot and the grab, a
// wyvern may cross the view on a slow machine, but a picture of anything else differs almost everywhere).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

constexpr int CHANNEL_TOLERANCE = 24;
constexpr double DIFFERING_SHARE = 0.25;

int channel_difference(uint32_t a, uint32_t b, int shift) {
    return std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SHOT.png WINDOW_ID\n", argv[0]);
        return 2;
    }
    int sw = 0, sh = 0, components = 0;
    stbi_uc* shot = stbi_load(argv[1], &sw, &sh, &components, 3);
    if (!shot) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], stbi_failure_reason());
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    Window window = Window(std::strtoul(argv[2], nullptr, 0));
    XWindowAttributes attributes;
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, window, &attributes))
        image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                          ZPixmap);
    if (!image) {
        std::fprintf(stderr, "cannot grab window %s\n", argv[2]);
        return 2;
    }
    std::printf("shot %dx%d, window %dx%d\n", sw, sh, attributes.width, attributes.height);
    int status = 1;
    if (sw == attributes.width && sh == attributes.height) {
        long differing = 0;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                const stbi_uc* p = shot + (size_t(y) * sw + x) * 3;
                uint32_t s = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                uint32_t w = uint32_t(XGetPixel(image, x, y));
                if (channel_difference(s, w, 16) > CHANNEL_TOLERANCE || channel_difference(s, w, 8) > CHANNEL_TOLERANCE ||
                    channel_difference(s, w, 0) > CHANNEL_TOLERANCE)
                    ++differing;
            }
        long total = long(sw) * sh;
        std::printf("%ld of %ld pixels differ\n", differing, total);
        if (differing <= long(total * DIFFERING_SHARE)) status = 0;
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    stbi_image_free(shot);
    return status;
}
