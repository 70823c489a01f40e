#pragma once

namespace platform {

// A colour as four components from 0 to 1, alpha not premultiplied.
struct Color {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;

    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }

    friend bool operator==(const Color&, const Color&) = default;
};

} // namespace platform
