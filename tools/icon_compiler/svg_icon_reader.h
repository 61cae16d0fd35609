#pragma once

#include "ui/components/vorn_icon_ops.h"

#include <optional>
#include <string_view>
#include <vector>

// Reads the kit's icon files: one-colour SVG made of <path> elements (filled, or stroked with round
// ends), exactly that much and no general XML or SVG. Run at build time; the kit draws what it
// reads (src/ui/components/vorn_svg_icon.h).
namespace SvgIconReader {

// A path's commands, every point absolute: H and V become lines, S and T curves with their
// reflected control point. The points are x, y pairs in command order (vornIconOpPoints).
struct Path {
    std::vector<VornIconOp> ops;
    std::vector<double> points;
};

enum class Cap { flat, round, square };
enum class Join { miter, round, bevel };

struct Part {
    Path path;
    bool filled = true;
    // Stroke width in view-box units; 0 when the part is not stroked.
    double strokeWidth = 0;
    Cap cap = Cap::flat;
    Join join = Join::miter;
};

struct Icon {
    double viewBox[4] = {0, 0, 0, 0}; // x, y, width, height
    std::vector<Part> parts;
};

// SVG path data (M L H V C S Q T Z, absolute and relative); null when malformed or when it uses
// a command outside that set (arcs).
std::optional<Path> parsePath(std::string_view data);
// Null when the file is not such an icon (no view box, no path, path data it cannot read, markup
// that is not well formed).
std::optional<Icon> read(std::string_view svg);

} // namespace SvgIconReader
