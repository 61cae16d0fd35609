// Turns the kit's icon files into drawing data at build time: reads each SVG file given and writes
// one C++ source with every icon's commands and points, which the kit draws without reading any
// file (src/ui/components/vorn_svg_icon.h). Fails, naming the file, on one it cannot read.
// Run: vorn_icon_compiler OUTPUT.cpp ICON.svg...
#include "svg_icon_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

struct Named {
    std::string name;
    SvgIconReader::Icon icon;
};

// The shortest text that reads back as the same double, so the drawn paths are exactly those
// the SVG data describes.
std::string number(double value)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

const char *opName(VornIconOp op)
{
    switch (op) {
    case VornIconOp::move: return "M";
    case VornIconOp::line: return "L";
    case VornIconOp::cubic: return "C";
    case VornIconOp::quad: return "Q";
    case VornIconOp::close: return "Z";
    }
    return "Z";
}

const char *capName(SvgIconReader::Cap cap)
{
    switch (cap) {
    case SvgIconReader::Cap::flat: return "Qt::FlatCap";
    case SvgIconReader::Cap::round: return "Qt::RoundCap";
    case SvgIconReader::Cap::square: return "Qt::SquareCap";
    }
    return "Qt::FlatCap";
}

const char *joinName(SvgIconReader::Join join)
{
    switch (join) {
    case SvgIconReader::Join::miter: return "Qt::MiterJoin";
    case SvgIconReader::Join::round: return "Qt::RoundJoin";
    case SvgIconReader::Join::bevel: return "Qt::BevelJoin";
    }
    return "Qt::MiterJoin";
}

// Values a line, wrapped before 120 columns.
template <class List, class Text>
void writeList(std::ostream &out, const List &values, Text text)
{
    std::string line = "   ";
    for (const auto &value : values) {
        const std::string item = text(value) + ",";
        if (line.size() + 1 + item.size() > 118) {
            out << line << '\n';
            line = "   ";
        }
        line += ' ' + item;
    }
    if (line.size() > 3)
        out << line << '\n';
}

std::string source(const std::vector<Named> &icons)
{
    std::ostringstream out;
    out << "// Written by vorn_icon_compiler from assets/icons/*.svg when the project is built; not edited by hand.\n"
           "#include \"ui/components/vorn_svg_icon.h\"\n\n"
           "namespace {\n\n"
           "constexpr auto M = VornIconOp::move;\n"
           "constexpr auto L = VornIconOp::line;\n"
           "constexpr auto C = VornIconOp::cubic;\n"
           "constexpr auto Q = VornIconOp::quad;\n"
           "constexpr auto Z = VornIconOp::close;\n";
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const SvgIconReader::Icon &icon = icons[i].icon;
        out << "\n// " << icons[i].name << ".svg\n";
        for (std::size_t p = 0; p < icon.parts.size(); ++p) {
            const SvgIconReader::Path &path = icon.parts[p].path;
            out << "constexpr VornIconOp ops" << i << '_' << p << "[] = {\n";
            writeList(out, path.ops, [](VornIconOp op) { return std::string(opName(op)); });
            out << "};\n";
            out << "constexpr double points" << i << '_' << p << "[] = {\n";
            writeList(out, path.points, number);
            out << "};\n";
        }
        out << "constexpr VornSvgIcon::PreparedPart parts" << i << "[] = {\n";
        for (std::size_t p = 0; p < icon.parts.size(); ++p) {
            const SvgIconReader::Part &part = icon.parts[p];
            out << "    {ops" << i << '_' << p << ", " << part.path.ops.size() << ", points" << i << '_' << p << ", "
                << (part.filled ? "true" : "false") << ", " << number(part.strokeWidth) << ", " << capName(part.cap)
                << ", " << joinName(part.join) << "},\n";
        }
        out << "};\n";
    }
    out << "\n// By name, in byte order.\n"
           "constexpr VornSvgIcon::Prepared icons[] = {\n";
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const SvgIconReader::Icon &icon = icons[i].icon;
        out << "    {\"" << icons[i].name << "\", {" << number(icon.viewBox[0]) << ", " << number(icon.viewBox[1])
            << ", " << number(icon.viewBox[2]) << ", " << number(icon.viewBox[3]) << "}, parts" << i << ", "
            << icon.parts.size() << "},\n";
    }
    out << "};\n\n"
           "} // namespace\n\n"
           "std::span<const VornSvgIcon::Prepared> VornSvgIcon::preparedIcons()\n"
           "{\n"
           "    return icons;\n"
           "}\n";
    return out.str();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp ICON.svg...\n", argv[0]);
        return 2;
    }
    std::vector<Named> icons;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path file(argv[i]);
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
            return 1;
        }
        const std::string svg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::optional<SvgIconReader::Icon> icon = SvgIconReader::read(svg);
        if (!icon) {
            std::fprintf(stderr,
                         "%s: not an icon the kit can draw (an SVG file with a view box and one-colour <path> "
                         "elements whose data uses M L H V C S Q T Z only)\n",
                         argv[i]);
            return 1;
        }
        const std::string name = file.stem().string();
        if (name.find_first_of("\"\\") != std::string::npos) {
            std::fprintf(stderr, "%s: a name the table cannot hold\n", argv[i]);
            return 1;
        }
        icons.push_back({name, std::move(*icon)});
    }
    std::sort(icons.begin(), icons.end(), [](const Named &a, const Named &b) { return a.name < b.name; });
    for (std::size_t i = 1; i < icons.size(); ++i) {
        if (icons[i].name == icons[i - 1].name) {
            std::fprintf(stderr, "%s.svg: given twice\n", icons[i].name.c_str());
            return 1;
        }
    }
    // Written whole or not at all: a half-written source must not look up to date.
    const std::filesystem::path output(argv[1]);
    const std::filesystem::path partial = output.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << source(icons);
        if (!out.good()) {
            std::fprintf(stderr, "%s: cannot be written\n", partial.string().c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot be written: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    return 0;
}
