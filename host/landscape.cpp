/*
 * Turns a 128 by 128 height map and its palette into the bytes of a 3-D model: binary glTF,
 * Wavefront OBJ or binary STL. MeshBytes checks the map's size, has MakeTile build one indexed
 * triangle mesh, and hands that to the writer for the chosen format. The writers only read the
 * mesh, so vertex order and triangle winding are settled once, in MakeTile, and all three depend
 * on them. Nothing touches the disk or keeps state between calls: each writer returns its whole
 * output as a string.
 */
#include "host/landscape.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/pictures.hpp"

namespace flyover::host {
namespace {

constexpr int kCells = 128;           // across the map, which wraps
// One more than the cells: column and row 128 repeat the heights of column and row 0, so copies of
// the tile laid side by side meet without a gap.
constexpr int kSide = kCells + 1;     // vertices across the tile
constexpr int kWaterLevel = 80;       // heights below it are water, drawn at it
constexpr float kHeightUnits = 6.0f;  // height units to a cell
// 129 * 129 = 16,641, which leaves every vertex number within the 16 bits of Tile::index.
constexpr std::size_t kVertices = std::size_t{kSide} * kSide;

// Glb and Stl copy this struct's memory straight into their output, so it has to stay three packed
// floats, 12 bytes; another member or a wider type would change both formats.
struct Vec {
  float x = 0, y = 0, z = 0;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A vector of length zero comes back unchanged instead of being divided by zero, so a triangle
// without area gets a zero normal in the STL.
Vec Unit(Vec a) {
  const double length = std::sqrt(double{a.x} * a.x + double{a.y} * a.y + double{a.z} * a.z);
  if (length == 0) return a;
  return {static_cast<float>(a.x / length), static_cast<float>(a.y / length), static_cast<float>(a.z / length)};
}

// The tile's vertices, y up: x along the map's columns, z along its rows.
struct Tile {
  std::vector<Vec> position, normal;
  std::vector<std::array<uint8_t, 3>> colour;  // 8-bit sRGB, through the palette
  std::vector<uint16_t> index;                 // three a triangle, counter-clockwise seen from above
  // The bounds start inside out, so the first vertex replaces both.
  Vec low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
};

// The mask wraps coordinates on both sides, -1 to 127 and 128 to 0, which works only while kCells
// is a power of two. The span must hold all 16,384 heights; MeshBytes checks that before any call.
int Height(std::span<const uint8_t> heights, int x, int y) {
  return heights[static_cast<std::size_t>((y & (kCells - 1)) * kCells + (x & (kCells - 1)))];
}
// Height in cells with the water levelled: 40 is raised to 80 and gives 13.33, while 120 gives 20.
// No vertex is therefore lower than 13.33, which keeps the STL's side walls from collapsing onto
// the base.
float Shown(std::span<const uint8_t> heights, int x, int y) {
  return static_cast<float>(std::max(Height(heights, x, y), kWaterLevel)) / kHeightUnits;
}

// Vertices are pushed row by row, so vertex (x, y) is number y * kSide + x; the triangles below
// and the edge walk in Stl both count on that.
Tile MakeTile(std::span<const uint8_t> heights, const platform::Palette& palette) {
  Tile t;
  t.position.reserve(kVertices);
  t.normal.reserve(kVertices);
  t.colour.reserve(kVertices);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const Vec p{static_cast<float>(x), Shown(heights, x, y), static_cast<float>(y)};
      t.position.push_back(p);
      t.low = {std::min(t.low.x, p.x), std::min(t.low.y, p.y), std::min(t.low.z, p.z)};
      t.high = {std::max(t.high.x, p.x), std::max(t.high.y, p.y), std::max(t.high.z, p.z)};
      // The slope across the neighbours, the map wrapping at its edges.
      const float dx = (Shown(heights, x + 1, y) - Shown(heights, x - 1, y)) / 2;
      const float dz = (Shown(heights, x, y + 1) - Shown(heights, x, y - 1)) / 2;
      // For a surface y = f(x, z) the upward normal is (-df/dx, 1, -df/dz). The slopes come from
      // the levelled heights, so open water is flat, and the 1 keeps the length above zero.
      t.normal.push_back(Unit({-dx, 1, -dz}));
      // The colour is picked by the raw height, not the levelled one, so water cells of different
      // depth still pass their own heights to the lookup.
      const auto i = static_cast<std::size_t>(LandscapeColourIndex(Height(heights, x, y)));
      t.colour.push_back(
          {Expand6(palette.rgb[i * 3]), Expand6(palette.rgb[i * 3 + 1]), Expand6(palette.rgb[i * 3 + 2])});
    }
  for (int y = 0; y < kCells; ++y)
    for (int x = 0; x < kCells; ++x) {
      // a and b are the cell's corners on row y, c and d those below them on row y + 1. The orders
      // a, c, b and b, c, d both give a normal pointing up; swapping two corners would turn a face
      // over in every format.
      const auto a = static_cast<uint16_t>(y * kSide + x);
      const auto b = static_cast<uint16_t>(a + 1);
      const auto c = static_cast<uint16_t>(a + kSide);
      const auto d = static_cast<uint16_t>(c + 1);
      t.index.insert(t.index.end(), {a, c, b, b, c, d});
    }
  return t;
}

void Append(std::string& out, const void* data, std::size_t size) { out.append(static_cast<const char*>(data), size); }
template <class T>
void AppendAll(std::string& out, const std::vector<T>& items) {
  // Copies the elements as they lie in memory, so the numbers take the host's byte order; glTF and
  // STL both want little-endian.
  Append(out, items.data(), items.size() * sizeof(T));
}

std::string Number(double v) {
  std::array<char, 32> text{};
  // Nine significant digits are enough to read a float back exactly, so the bounds in the glTF
  // JSON match the stored positions.
  std::snprintf(text.data(), text.size(), "%.9g", v);
  return text.data();
}

// A JSON string's contents: quotes, backslashes and control characters escaped.
std::string JsonText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Bytes from 80h up pass through untouched, so UTF-8 text survives; the cast to unsigned char
    // below keeps them from counting as negative and being escaped.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      std::array<char, 8> escape{};
      std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(c));
      out += escape.data();
    } else {
      out += c;
    }
  }
  return out;
}

// sRGB to the linear light glTF's vertex colours hold.
float Linear(uint8_t srgb) {
  // The sRGB curve is a straight line near black and a power above it: 10 takes the first branch
  // and gives about 0.003, 128 the second and gives about 0.216.
  const double c = srgb / 255.0;
  return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// Least significant byte first, whatever the host's own order.
void PutWord(std::string& out, uint32_t v) {
  const std::array<char, 4> bytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                                  static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(bytes.data(), bytes.size());
}

// The binary part holds positions, normals, colours and then indices, back to back. The first
// three blocks are 199,692 bytes each, so the views start at 0, 199,692, 399,384 and 599,076; a
// change in the order of the appends must be matched in the views and accessors.
std::string Glb(const Tile& t, const LandscapeOrigin& origin) {
  std::vector<Vec> colours;
  colours.reserve(t.colour.size());
  for (const auto& c : t.colour) colours.push_back({Linear(c[0]), Linear(c[1]), Linear(c[2])});

  std::string bin;
  AppendAll(bin, t.position);
  AppendAll(bin, t.normal);
  AppendAll(bin, colours);
  const std::size_t vec_bytes = kVertices * sizeof(Vec);
  AppendAll(bin, t.index);
  const std::size_t index_bytes = t.index.size() * sizeof(uint16_t);
  // Chunks must end on a multiple of four bytes. The padding comes before the JSON is built
  // because the buffer's byteLength is taken from the padded size.
  bin.resize((bin.size() + 3) & ~std::size_t{3}, '\0');

  auto view = [&](std::size_t offset, std::size_t length, int target) {
    return "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(length) +
           ",\"target\":" + std::to_string(target) + "}";
  };
  auto vec = [](Vec v) { return "[" + Number(v.x) + "," + Number(v.y) + "," + Number(v.z) + "]"; };
  const std::string count = std::to_string(kVertices);
  std::string json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"" + JsonText(origin.generator) +
                     "\",\"extras\":{\"terrainClock\":\"" + JsonText(origin.terrain_clock) +
                     "\",\"units\":\"one unit a cell; six height units to a cell\"}},"
                     "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"name\":\"landscape\"}],"
                     "\"meshes\":[{\"name\":\"landscape\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,"
                     "\"COLOR_0\":2},\"indices\":3,\"material\":0,\"mode\":4}]}],"
                     "\"materials\":[{\"name\":\"ground\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,1],"
                     "\"metallicFactor\":0,\"roughnessFactor\":1}}],"
                     "\"accessors\":["
                     "{\"bufferView\":0,\"componentType\":5126,\"count\":" +
                     count + ",\"type\":\"VEC3\",\"min\":" + vec(t.low) + ",\"max\":" + vec(t.high) +
                     "},"
                     "{\"bufferView\":1,\"componentType\":5126,\"count\":" +
                     count +
                     ",\"type\":\"VEC3\"},"
                     "{\"bufferView\":2,\"componentType\":5126,\"count\":" +
                     count +
                     ",\"type\":\"VEC3\"},"
                     "{\"bufferView\":3,\"componentType\":5123,\"count\":" +
                     std::to_string(t.index.size()) +
                     ",\"type\":\"SCALAR\"}],"
                     "\"bufferViews\":[" +
                     view(0, vec_bytes, 34962) + "," + view(vec_bytes, vec_bytes, 34962) + "," +
                     view(2 * vec_bytes, vec_bytes, 34962) + "," + view(3 * vec_bytes, index_bytes, 34963) +
                     "],\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]}";
  // The JSON chunk is padded with spaces, which a parser skips, where the binary one takes zeros.
  json.resize((json.size() + 3) & ~std::size_t{3}, ' ');

  std::string out;
  PutWord(out, 0x46546C67u);  // "glTF"
  PutWord(out, 2);
  // The length of the whole file: a 12-byte header, then two chunks, each with 8 bytes of length
  // and type before its data.
  PutWord(out, static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  PutWord(out, static_cast<uint32_t>(json.size()));
  PutWord(out, 0x4E4F534Au);  // "JSON"
  out += json;
  PutWord(out, static_cast<uint32_t>(bin.size()));
  PutWord(out, 0x004E4942u);  // "BIN\0"
  out += bin;
  return out;
}

std::string Obj(const Tile& t, const LandscapeOrigin& origin) {
  std::string out = "# The landscape of " + std::string(origin.generator) + ", terrain clock " +
                    std::string(origin.terrain_clock) +
                    "\n# One unit a cell, six height units to a cell; y up. Each vertex: x y z and its colour, r g "
                    "b.\no landscape\n";
  std::array<char, 128> line{};
  for (std::size_t i = 0; i < kVertices; ++i) {
    const Vec& p = t.position[i];
    const auto& c = t.colour[i];
    // The colours stay sRGB fractions here, without the conversion to linear light that Glb makes.
    std::snprintf(line.data(), line.size(), "v %s %s %s %.6g %.6g %.6g\n", Number(p.x).c_str(), Number(p.y).c_str(),
                  Number(p.z).c_str(), c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
    out += line.data();
  }
  for (const Vec& n : t.normal) out += "vn " + Number(n.x) + " " + Number(n.y) + " " + Number(n.z) + "\n";
  for (std::size_t k = 0; k < t.index.size(); k += 3) {
    // OBJ counts from 1, hence the + 1. Position and normal share a number, and the empty place
    // between the slashes is the texture coordinate the mesh lacks.
    std::snprintf(line.data(), line.size(), "f %d//%d %d//%d %d//%d\n", t.index[k] + 1, t.index[k] + 1,
                  t.index[k + 1] + 1, t.index[k + 1] + 1, t.index[k + 2] + 1, t.index[k + 2] + 1);
    out += line.data();
  }
  return out;
}

// A solid for printing: the tile's top, four sides down to a base at 0
// and the base itself, fanned from its centre so that every edge is shared
// by two triangles. z up: (x, y, z) of the tile is (x, 128 - z, y) here, a
// turn that keeps every triangle's winding.
std::string Stl(const Tile& t, const LandscapeOrigin& origin) {
  std::vector<std::array<Vec, 3>> triangles;
  for (std::size_t k = 0; k < t.index.size(); k += 3)
    triangles.push_back({t.position[t.index[k]], t.position[t.index[k + 1]], t.position[t.index[k + 2]]});
  // Round the edge: north +x, east +z, south -x, west -z; outside on the left
  // of the way seen from above.
  std::vector<int> around;
  // Each loop stops short of its last corner, which the next one adds, so the ring has 4 * 128 =
  // 512 vertices with no repeats.
  for (int x = 0; x < kCells; ++x) around.push_back(x);
  for (int z = 0; z < kCells; ++z) around.push_back(z * kSide + kCells);
  for (int x = kCells; x > 0; --x) around.push_back(kCells * kSide + x);
  for (int z = kCells; z > 0; --z) around.push_back(z * kSide);
  const auto half = static_cast<float>(kCells) / 2;
  const Vec centre{half, 0, half};
  for (std::size_t k = 0; k < around.size(); ++k) {
    const Vec u = t.position[static_cast<std::size_t>(around[k])];
    // The modulo joins the last vertex to the first and closes the ring.
    const Vec v = t.position[static_cast<std::size_t>(around[(k + 1) % around.size()])];
    const Vec ub{u.x, 0, u.z};
    const Vec vb{v.x, 0, v.z};
    // Two triangles make the wall under the edge from u to v, and the third is that edge's slice
    // of the base, facing down. The top's triangle runs along the same edge from v to u, the
    // opposite way, as a closed solid needs. With the 32,768 triangles of the top that makes
    // 34,304.
    triangles.push_back({u, v, ub});
    triangles.push_back({v, vb, ub});
    triangles.push_back({centre, ub, vb});
  }

  std::string out(80, ' ');
  const std::string head = "flyover landscape, terrain clock " + std::string(origin.terrain_clock);
  // The header has to stay exactly 80 bytes: a longer text is cut, a shorter one leaves the spaces
  // behind it.
  out.replace(0, std::min(head.size(), out.size()), head.substr(0, 80));
  PutWord(out, static_cast<uint32_t>(triangles.size()));
  const auto turn = [](Vec p) { return Vec{p.x, static_cast<float>(kCells) - p.z, p.y}; };
  for (const auto& tri : triangles) {
    const std::array<Vec, 3> p{turn(tri[0]), turn(tri[1]), turn(tri[2])};
    // Taken from the turned corners, so the normal agrees with the winding as written; the tile's
    // smooth normals are not used here.
    const Vec n = Unit(Cross(p[1] - p[0], p[2] - p[0]));
    Append(out, &n, sizeof n);
    for (const Vec& q : p) Append(out, &q, sizeof q);
    // The two-byte attribute count that ends each 50-byte triangle record.
    out.append(2, '\0');
  }
  return out;
}

}  // namespace

// Only the last four characters count, in either case: "Map.GLB" is a glTF, and a name with
// another ending, or shorter than four characters, gives nullopt.
std::optional<MeshFormat> MeshFormatOf(std::string_view path) {
  if (path.size() < 4) return std::nullopt;
  std::string ending(path.substr(path.size() - 4));
  for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ending == ".glb") return MeshFormat::kGlb;
  if (ending == ".obj") return MeshFormat::kObj;
  if (ending == ".stl") return MeshFormat::kStl;
  return std::nullopt;
}

std::string MeshBytes(MeshFormat format, std::span<const uint8_t> heights, const platform::Palette& palette,
                      const LandscapeOrigin& origin) {
  // A map of the wrong size yields an empty string, which is the only sign of failure a caller
  // gets.
  if (heights.size() != std::size_t{kCells} * kCells) return {};
  const Tile tile = MakeTile(heights, palette);
  switch (format) {
    case MeshFormat::kGlb:
      return Glb(tile, origin);
    case MeshFormat::kObj:
      return Obj(tile, origin);
    case MeshFormat::kStl:
      return Stl(tile, origin);
  }
  return {};
}

}  // namespace flyover::host
