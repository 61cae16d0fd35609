#pragma once

// The drawing commands of an icon prepared at build time, shared by the build step that reads the
// SVG files (tools/icon_compiler) and the kit that draws them. No Qt here: the build step has none.
enum class VornIconOp : unsigned char {
    move,  // to one point
    line,  // to one point
    cubic, // two control points, then the end
    quad,  // one control point, then the end
    close, // no point: back to where the subpath began
};

// How many x, y pairs follow a command in the points.
constexpr int vornIconOpPoints(VornIconOp op)
{
    switch (op) {
    case VornIconOp::move:
    case VornIconOp::line: return 1;
    case VornIconOp::cubic: return 3;
    case VornIconOp::quad: return 2;
    case VornIconOp::close: return 0;
    }
    return 0;
}
