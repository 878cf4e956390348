// qiv-world-gen COUNTRIES_110M.json COUNTRIES_50M.json OUT.pmtiles
//
// Builds the offline world archive from Natural Earth countries in TopoJSON (world-atlas):
// projects to Web Mercator, simplifies each shared arc per zoom (so neighbours keep one
// border), clips tiles with a buffer and writes the layers
//   land        the union of all countries (arcs used by one country, stitched into rings)
//   countries   one feature per country, with "name" and "id"
//   boundaries  arcs shared by two countries, each once
// gzipped into a PMTiles archive; tiles without land are left out. 110m data serves zooms
// 0–1, 50m data zooms 2–6.
//
// Sections: topology · projection and simplification · rings · clipping · tiles · main.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "qiv_piece_map_canvas/gzip.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/pmtiles.hpp"

namespace {

using qiv_piece_map_canvas::TileId;
namespace mvt = qiv_piece_map_canvas::mvt;
namespace pmtiles = qiv_piece_map_canvas::pmtiles;

constexpr int kMaxZoom = 6;
constexpr double kExtent = 4096;
constexpr double kBuffer = 64;     // tile units around each tile
// zoom_tiles divides this by 4096·2^z, so zoom 0 drops detail below about 0.00037 of the world's
// width and zoom 6 below about 0.0000057.
constexpr double kTolerance = 1.5;  // simplification, in tile units of the zoom

struct Pt {
  double x, y;
  // Exact comparison is enough to find shared arc ends: equal quantized integers go through the
  // same arithmetic in read_topology and give identical doubles.
  bool operator==(const Pt&) const = default;
};
using Ring = std::vector<Pt>;

// ---- topology

struct Country {
  std::string name;
  std::string id;
  // A negative reference means the arc ~ref walked backwards: -1 is arc 0 reversed, -3 is arc 2
  // reversed.
  std::vector<std::vector<std::vector<int>>> polygons;  // polygon → rings → arc references
};

struct Topology {
  std::vector<std::vector<Pt>> arcs;                        // projected to the unit square
  // Kept as integers so that build_layers can chain arcs by exact key, untouched by projection or
  // simplification.
  std::vector<std::pair<std::int64_t, std::int64_t>> starts, ends;  // quantized arc ends
  std::vector<Country> countries;
};

// Maps longitude and latitude to x and y in the unit square, y growing southward; (0, 0) gives
// (0.5, 0.5). The clamp keeps the tangent finite and puts both poles on the top and bottom edges,
// where polar() recognises them.
Pt project(double lon, double lat) {
  lat = std::clamp(lat, -85.051129, 85.051129);
  double phi = lat * std::numbers::pi / 180;
  return {(lon + 180) / 360, (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2};
}

Topology read_topology(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  nlohmann::json j = nlohmann::json::parse(in);
  Topology t;
  auto scale = j["transform"]["scale"], translate = j["transform"]["translate"];
  for (const auto& arc : j["arcs"]) {
    // Positions are stored as differences from the previous one, restarting at zero for each arc:
    // (5,3), (2,-1) stands for the points (5,3), (7,2).
    std::int64_t qx = 0, qy = 0;
    std::vector<Pt> pts;
    for (const auto& d : arc) {
      qx += d[0].get<std::int64_t>();
      qy += d[1].get<std::int64_t>();
      pts.push_back(project(qx * scale[0].get<double>() + translate[0].get<double>(),
                            qy * scale[1].get<double>() + translate[1].get<double>()));
      if (pts.size() == 1) t.starts.emplace_back(qx, qy);
    }
    t.ends.emplace_back(qx, qy);
    t.arcs.push_back(std::move(pts));
  }
  for (const auto& g : j["objects"]["countries"]["geometries"]) {
    Country c;
    if (g.contains("properties") && g["properties"].contains("name")) c.name = g["properties"]["name"];
    if (g.contains("id") && g["id"].is_string()) c.id = g["id"];
    std::string type = g.value("type", "");
    // A Polygon has one nesting level less than a MultiPolygon, so it is stored as a list of one.
    // Other geometry types, or a missing type, skip the country altogether.
    if (type == "Polygon") c.polygons.push_back(g["arcs"].get<std::vector<std::vector<int>>>());
    else if (type == "MultiPolygon") c.polygons = g["arcs"].get<std::vector<std::vector<std::vector<int>>>>();
    else continue;
    t.countries.push_back(std::move(c));
  }
  return t;
}

// ---- projection and simplification

void douglas_peucker(const std::vector<Pt>& pts, std::size_t a, std::size_t b, double tol2, std::vector<bool>& keep) {
  // Neighbouring points have nothing between them, which ends the recursion.
  if (b <= a + 1) return;
  double dx = pts[b].x - pts[a].x, dy = pts[b].y - pts[a].y, len2 = dx * dx + dy * dy;
  double best = -1;
  std::size_t index = a;
  for (std::size_t i = a + 1; i < b; ++i) {
    double px = pts[i].x - pts[a].x, py = pts[i].y - pts[a].y, d2;
    // A closed arc begins and ends at the same point, so there is no line to measure from and the
    // division below would be by zero; the distance to that point is used instead.
    if (len2 == 0) {
      d2 = px * px + py * py;
    } else {
      // Squared distance from the line a–b. With a (0,0), b (4,0) and the point (1,3), cross is
      // -12 and 144 / 16 = 9, the square of 3.
      double cross = px * dy - py * dx;
      d2 = cross * cross / len2;
    }
    if (d2 > best) best = d2, index = i;
  }
  // Splits at the farthest point and repeats on both halves. When even that point is within
  // tolerance, all points between a and b stay unmarked and are dropped.
  if (best > tol2) {
    keep[index] = true;
    douglas_peucker(pts, a, index, tol2, keep);
    douglas_peucker(pts, index, b, tol2, keep);
  }
}

// The end points survive at any tolerance, so arcs that met before still meet afterwards. A small
// closed arc can shrink to its two equal ends; such a ring is discarded later for having fewer
// than three points.
std::vector<Pt> simplify(const std::vector<Pt>& pts, double tol) {
  if (pts.size() < 3) return pts;
  std::vector<bool> keep(pts.size(), false);
  keep.front() = keep.back() = true;
  // The tolerance is squared to match the squared distances, which saves a square root per point.
  douglas_peucker(pts, 0, pts.size() - 1, tol * tol, keep);
  std::vector<Pt> out;
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (keep[i]) out.push_back(pts[i]);
  return out;
}

// ---- rings

void append_arc(Ring& ring, const std::vector<std::vector<Pt>>& arcs, int ref) {
  const auto& arc = arcs[static_cast<std::size_t>(ref >= 0 ? ref : ~ref)];
  std::size_t n = arc.size();
  for (std::size_t k = 0; k < n; ++k) {
    const Pt& p = ref >= 0 ? arc[k] : arc[n - 1 - k];
    // Consecutive arcs of a ring share their joint; skipping the repeat keeps it in the ring once.
    if (!ring.empty() && ring.back() == p) continue;
    ring.push_back(p);
  }
}

// Shoelace sum over a ring whose closing edge is implied. With y down, (0,0), (1,0), (1,1), (0,1)
// gives +1, and the reverse order gives -1. An empty ring gives 0, as the loop does not run.
double signed_area(const Ring& r) {
  double a = 0;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) a += r[j].x * r[i].y - r[i].x * r[j].y;
  return a / 2;
}

// Even-odd test: counts the edges crossed by a ray going right from p. Comparing with > on both
// ends counts a vertex on the ray for one side only and skips horizontal edges, so the division
// never meets a zero height.
bool inside(const Ring& r, Pt p) {
  bool in = false;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
    if ((r[i].y > p.y) != (r[j].y > p.y) && p.x < (r[j].x - r[i].x) * (p.y - r[i].y) / (r[j].y - r[i].y) + r[i].x)
      in = !in;
  return in;
}

// A polygon: its exterior ring first (positive area, y down), then its holes.
using Polygon = std::vector<Ring>;

// Rings and lines that cross the antimeridian jump by most of the world's width: made
// continuous here (they may reach past 0 or 1), copies shifted by a world cover the other
// side. Jumps along the clamped poles (Antarctica's closing edge) are real edges.
bool polar(const Pt& p) { return p.y <= 1e-9 || p.y >= 1 - 1e-9; }

void unwrap(std::vector<Pt>& pts) {
  double shift = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    // Measured against the previous point after its own shift. For x going 0.99 to 0.01, the step
    // is -0.98, shift becomes 1 and the point moves to 1.01; later points keep that shift until
    // the line jumps back.
    double dx = (pts[i].x + shift) - pts[i - 1].x;
    if (std::fabs(dx) > 0.5 && !(polar(pts[i]) && polar(pts[i - 1]))) shift += dx > 0 ? -1 : 1;
    pts[i].x += shift;
  }
}

template <class T, class Bounds>
void add_wrapped_copies(std::vector<T>& items, Bounds bounds_of_item) {
  // The count is taken before copies are appended, so copies are not copied again.
  std::size_t n = items.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto [x0, x1] = bounds_of_item(items[i]);
    for (double k : {-1.0, 1.0}) {
      // An item reaching from 0.95 to 1.05 gets a copy at -0.05 to 0.05, which supplies the part
      // that belongs at the left edge of the world.
      if ((k < 0 && x1 > 1) || (k > 0 && x0 < 0)) {
        T copy = items[i];
        // A line holds points directly while a polygon holds rings of points, so the branch has to
        // be chosen at compile time for both to compile.
        if constexpr (std::is_same_v<T, std::vector<Pt>>) {
          for (auto& p : copy) p.x += k;
        } else {
          for (auto& r : copy)
            for (auto& p : r) p.x += k;
        }
        items.push_back(std::move(copy));
      }
    }
  }
}

// Empty input returns a reversed range, 1e9 to -1e9, which meets neither condition for a wrapped
// copy.
std::pair<double, double> x_range(const std::vector<Pt>& pts) {
  double a = 1e9, b = -1e9;
  for (const auto& p : pts) a = std::min(a, p.x), b = std::max(b, p.x);
  return {a, b};
}

Ring oriented(Ring r, bool exterior) {
  if ((signed_area(r) > 0) != exterior) std::reverse(r.begin(), r.end());
  return r;
}

struct Layers {
  std::vector<Polygon> land;
  // The pointers refer into the Topology given to build_layers, which must therefore outlive the
  // Layers.
  std::vector<std::pair<const Country*, std::vector<Polygon>>> countries;
  std::vector<std::vector<Pt>> boundaries;
};

// Arcs are simplified once and then assembled three ways: into country rings through their
// references, into boundaries through the countries that share them, and into land by chaining the
// arcs used a single time. Simplifying before assembly gives both neighbours the same border
// points.
Layers build_layers(const Topology& t, double tolerance) {
  std::vector<std::vector<Pt>> arcs;
  arcs.reserve(t.arcs.size());
  for (const auto& a : t.arcs) arcs.push_back(simplify(a, tolerance));

  Layers out;
  // Uses and owners differ when one country refers to an arc twice, as for two of its polygons
  // that touch. Such an arc has two uses but one owner, so it is neither a coastline nor a
  // boundary.
  std::vector<int> uses(arcs.size(), 0);
  std::vector<std::set<std::size_t>> owners(arcs.size());
  std::vector<int> single_ref(arcs.size(), 0);
  for (std::size_t ci = 0; ci < t.countries.size(); ++ci) {
    const Country& c = t.countries[ci];
    std::vector<Polygon> polygons;
    for (const auto& poly : c.polygons) {
      Polygon p;
      for (std::size_t ri = 0; ri < poly.size(); ++ri) {
        Ring ring;
        for (int ref : poly[ri]) {
          append_arc(ring, arcs, ref);
          std::size_t a = static_cast<std::size_t>(ref >= 0 ? ref : ~ref);
          ++uses[a];
          owners[a].insert(ci);
          // Read back only for arcs with a single use, where it records the direction in which the
          // country's ring walks the arc.
          single_ref[a] = ref;
        }
        // Rings are held without a repeated first point, as signed_area, inside and clip_ring join
        // the last point to the first themselves.
        if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
        unwrap(ring);
        // Simplification can leave too few points for an area. A hole is then just left out, but
        // losing the exterior gives up the whole polygon, so p[0] is the exterior wherever a
        // polygon exists.
        if (ring.size() >= 3) p.push_back(oriented(std::move(ring), ri == 0));
        else if (ri == 0) break;
      }
      if (!p.empty()) polygons.push_back(std::move(p));
    }
    add_wrapped_copies(polygons, [](const Polygon& p) { return x_range(p[0]); });
    // Added even when no polygon survived; make_tile skips a country that contributes no rings.
    out.countries.emplace_back(&c, std::move(polygons));
  }
  for (std::size_t a = 0; a < arcs.size(); ++a)
    if (owners[a].size() >= 2) {
      out.boundaries.push_back(arcs[a]);
      unwrap(out.boundaries.back());
    }
  add_wrapped_copies(out.boundaries, [](const std::vector<Pt>& l) { return x_range(l); });

  // Land: arcs used once, chained end to start (exact quantized ends) into rings.
  std::multimap<std::pair<std::int64_t, std::int64_t>, int> by_start;
  for (std::size_t a = 0; a < arcs.size(); ++a) {
    if (uses[a] != 1) continue;
    int ref = single_ref[a];
    // Keyed by where the arc begins in its direction of use, so a reversed arc is filed under its
    // stored end.
    by_start.emplace(ref >= 0 ? t.starts[a] : t.ends[a], ref);
  }
  std::vector<Ring> exteriors, holes;
  while (!by_start.empty()) {
    auto it = by_start.begin();
    auto origin = it->first;
    int ref = it->second;
    // Each arc is removed as it is taken, so it lands in one ring only and the chaining must come
    // to an end.
    by_start.erase(it);
    Ring ring;
    for (;;) {
      append_arc(ring, arcs, ref);
      std::size_t a = static_cast<std::size_t>(ref >= 0 ? ref : ~ref);
      auto end = ref >= 0 ? t.ends[a] : t.starts[a];
      // Back at the first key, the ring is complete. An island made of one closed arc stops here
      // on the first pass.
      if (end == origin) break;
      auto next = by_start.find(end);
      if (next == by_start.end()) break;  // an open chain: keep what closes
      ref = next->second;
      by_start.erase(next);
    }
    if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    if (ring.size() < 3) continue;
    // Must come before the sign test below, since a jump across the world's width would distort
    // the area. Rings are not reoriented here: the direction inherited from the countries decides
    // between exterior and hole.
    unwrap(ring);
    (signed_area(ring) > 0 ? exteriors : holes).push_back(std::move(ring));
  }
  for (auto& e : exteriors) out.land.push_back(Polygon{std::move(e)});
  for (auto& h : holes) {
    // A hole goes to the smallest exterior that contains its first point, so a lake on an island
    // inside a larger ring goes to the island. A hole that no exterior contains is dropped.
    Polygon* best = nullptr;
    for (auto& p : out.land)
      if (inside(p[0], h[0]) && (!best || std::fabs(signed_area(p[0])) < std::fabs(signed_area((*best)[0])))) best = &p;
    if (best) best->push_back(std::move(h));
  }
  // Done after the holes are attached, so that the shifted copies carry them too.
  add_wrapped_copies(out.land, [](const Polygon& p) { return x_range(p[0]); });
  return out;
}

// ---- clipping

struct Box {
  double x0, y0, x1, y1;
};

// No points give an inverted box, which overlaps() rejects for every tile.
Box bounds_of(const std::vector<Pt>& pts) {
  Box b{1e9, 1e9, -1e9, -1e9};
  for (const auto& p : pts) b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
  return b;
}

// Sutherland–Hodgman: cuts the ring against the left, right, top and bottom edges in turn, each
// pass working on the result of the one before. A ring wholly outside becomes empty. Cut shapes
// may run along the box edge, which make_tile places 64 units outside the tile.
Ring clip_ring(const Ring& in, const Box& box) {
  Ring ring = in;
  for (int edge = 0; edge < 4 && !ring.empty(); ++edge) {
    auto inside_edge = [&](const Pt& p) {
      switch (edge) {
        case 0: return p.x >= box.x0;
        case 1: return p.x <= box.x1;
        case 2: return p.y >= box.y0;
        default: return p.y <= box.y1;
      }
    };
    // Called only for two points on opposite sides of the edge, so the divisor is not zero. With
    // x0 = -64 and x going from -164 to 36, t is 100 / 200 = 0.5.
    auto cross = [&](const Pt& a, const Pt& b) {
      double t = edge == 0 ? (box.x0 - a.x) / (b.x - a.x)
               : edge == 1 ? (box.x1 - a.x) / (b.x - a.x)
               : edge == 2 ? (box.y0 - a.y) / (b.y - a.y)
                           : (box.y1 - a.y) / (b.y - a.y);
      return Pt{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    };
    Ring out;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Pt& cur = ring[i];
      const Pt& prev = ring[(i + ring.size() - 1) % ring.size()];
      bool ci = inside_edge(cur), pi = inside_edge(prev);
      // Entering adds the crossing and then the point; leaving adds the crossing alone.
      if (ci) {
        if (!pi) out.push_back(cross(prev, cur));
        out.push_back(cur);
      } else if (pi) {
        out.push_back(cross(prev, cur));
      }
    }
    ring = std::move(out);
  }
  return ring;
}

// A line can leave the box and return, so the result is a list of separate pieces rather than one
// line joined along the edge.
std::vector<std::vector<Pt>> clip_line(const std::vector<Pt>& line, const Box& box) {
  std::vector<std::vector<Pt>> out;
  std::vector<Pt> current;
  auto flush = [&] {
    if (current.size() >= 2) out.push_back(current);
    current.clear();
  };
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    // Liang–Barsky on one segment.
    Pt a = line[i], b = line[i + 1];
    double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
    bool visible = true;
    for (auto [p, q] : {std::pair{-dx, a.x - box.x0}, std::pair{dx, box.x1 - a.x}, std::pair{-dy, a.y - box.y0},
                        std::pair{dy, box.y1 - a.y}}) {
      // The segment runs parallel to this edge and can't cross it; a negative q means it lies
      // wholly outside.
      if (p == 0) {
        if (q < 0) visible = false;
      } else {
        // Negative p enters across this edge and raises t0, positive p leaves and lowers t1. For x
        // from 0 to 8000 against a right edge at 4160, r is 0.52 and the segment ends at 4160. If
        // t0 passes t1, nothing is visible.
        double r = q / p;
        if (p < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
      }
    }
    if (!visible || t0 > t1) {
      flush();
      continue;
    }
    Pt s{a.x + dx * t0, a.y + dy * t0}, e{a.x + dx * t1, a.y + dy * t1};
    if (current.empty() || !(current.back() == s)) {
      flush();
      current.push_back(s);
    }
    current.push_back(e);
    // The segment was cut short, so the line has left the box and whatever follows starts a new
    // piece.
    if (t1 < 1) flush();
  }
  flush();
  return out;
}

// ---- tiles

std::vector<mvt::TilePoint> quantize(const std::vector<Pt>& pts, bool ring) {
  std::vector<mvt::TilePoint> out;
  for (const auto& p : pts) {
    mvt::TilePoint q{std::round(p.x), std::round(p.y)};
    // Rounding often puts neighbouring points on the same grid position; only the first is kept.
    if (!out.empty() && out.back() == q) continue;
    out.push_back(q);
  }
  if (ring) {
    while (out.size() > 1 && out.front() == out.back()) out.pop_back();
    if (out.size() < 3) return {};
    double a = 0;
    for (std::size_t i = 0, j = out.size() - 1; i < out.size(); j = i++) a += out[j].x * out[i].y - out[i].x * out[j].y;
    // A sliver can round to points on one line; it has no area and no winding, so the ring is
    // dropped.
    if (a == 0) return {};
    // Unlike the rings used elsewhere here, the result repeats its first point at the end.
    out.push_back(out.front());
  } else if (out.size() < 2) {
    return {};
  }
  return out;
}

struct Prepared {
  std::vector<std::pair<Ring, Box>> rings;
};

// Unit-square positions become units relative to the tile's top left corner. At zoom 2 in column
// 1, x = 0.3125 gives (1.25 - 1) · 4096 = 1024. Points outside the tile fall below 0 or above
// 4096.
std::vector<Pt> to_tile(const std::vector<Pt>& pts, int z, std::uint32_t x, std::uint32_t y) {
  double n = std::ldexp(1.0, z);
  std::vector<Pt> out;
  out.reserve(pts.size());
  for (const auto& p : pts) out.push_back({(p.x * n - x) * kExtent, (p.y * n - y) * kExtent});
  return out;
}

// A cheap test in unit-square coordinates that avoids transforming and clipping distant shapes.
// The padding is 64/4096 of a tile, the same buffer the clip box uses, so shapes that reach only
// the buffer are still drawn.
bool overlaps(const Box& b, int z, std::uint32_t x, std::uint32_t y) {
  double n = std::ldexp(1.0, z), pad = kBuffer / kExtent;
  double x0 = (x - pad) / n, x1 = (x + 1 + pad) / n, y0 = (y - pad) / n, y1 = (y + 1 + pad) / n;
  return b.x1 >= x0 && b.x0 <= x1 && b.y1 >= y0 && b.y0 <= y1;
}

std::vector<std::vector<mvt::TilePoint>> clip_polygon(const Polygon& poly, int z, std::uint32_t x, std::uint32_t y,
                                                      const Box& clip) {
  std::vector<std::vector<mvt::TilePoint>> rings;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    auto q = quantize(clip_ring(to_tile(poly[i], z, x, y), clip), true);
    if (q.empty()) {
      // Without its exterior the polygon isn't in this tile and its holes mean nothing; a lost
      // hole only leaves the area filled.
      if (i == 0) return {};
      continue;
    }
    rings.push_back(std::move(q));
  }
  return rings;
}

// The box lists must run parallel to the layers they were made from, as they are looked up by the
// same indexes. An empty result means that the tile has no land and should be left out.
std::vector<std::uint8_t> make_tile(const Layers& layers, const std::vector<Box>& land_boxes,
                                    const std::vector<std::vector<Box>>& country_boxes,
                                    const std::vector<Box>& boundary_boxes, int z, std::uint32_t x, std::uint32_t y) {
  Box clip{-kBuffer, -kBuffer, kExtent + kBuffer, kExtent + kBuffer};
  mvt::Tile tile;
  mvt::Layer land{"land"}, countries{"countries"}, boundaries{"boundaries"};
  std::vector<std::vector<mvt::TilePoint>> parts;
  for (std::size_t i = 0; i < layers.land.size(); ++i) {
    if (!overlaps(land_boxes[i], z, x, y)) continue;
    for (auto& r : clip_polygon(layers.land[i], z, x, y, clip)) parts.push_back(std::move(r));
  }
  if (parts.empty()) return {};
  // All land becomes one feature with a flat list of rings. In vector tiles the winding marks
  // where each polygon begins, which is why exteriors are kept positive and holes negative.
  land.add_feature(mvt::GeomType::Polygon, std::nullopt, parts, {});
  for (std::size_t c = 0; c < layers.countries.size(); ++c) {
    const auto& [country, polygons] = layers.countries[c];
    parts.clear();
    for (std::size_t p = 0; p < polygons.size(); ++p) {
      if (!overlaps(country_boxes[c][p], z, x, y)) continue;
      for (auto& r : clip_polygon(polygons[p], z, x, y, clip)) parts.push_back(std::move(r));
    }
    if (parts.empty()) continue;
    std::optional<std::uint64_t> id;
    // The feature id must be a number, so only an id made of digits is used: "004" becomes 4,
    // while "-99" gives none. The "id" property keeps the original text either way.
    if (!country->id.empty() && std::all_of(country->id.begin(), country->id.end(), ::isdigit))
      id = std::stoull(country->id);
    std::vector<std::pair<std::string, qiv_piece_map_canvas::Value>> props{{"name", country->name}};
    if (!country->id.empty()) props.emplace_back("id", country->id);
    countries.add_feature(mvt::GeomType::Polygon, id, parts, props);
  }
  parts.clear();
  for (std::size_t b = 0; b < layers.boundaries.size(); ++b) {
    if (!overlaps(boundary_boxes[b], z, x, y)) continue;
    for (auto& piece : clip_line(to_tile(layers.boundaries[b], z, x, y), clip)) {
      auto q = quantize(piece, false);
      if (!q.empty()) parts.push_back(std::move(q));
    }
  }
  if (!parts.empty()) boundaries.add_feature(mvt::GeomType::LineString, std::nullopt, parts, {});
  tile.layers = {std::move(land), std::move(countries), std::move(boundaries)};
  return qiv_piece_map_canvas::gzip(mvt::encode(tile));
}

std::vector<std::pair<TileId, std::vector<std::uint8_t>>> zoom_tiles(const Topology& topology, int z) {
  // One tile is 4096 units wide and the world 2^z tiles, so this turns the tolerance from tile
  // units into unit-square distance.
  double tolerance = kTolerance / (kExtent * std::ldexp(1.0, z));
  Layers layers = build_layers(topology, tolerance);
  std::vector<Box> land_boxes, boundary_boxes;
  std::vector<std::vector<Box>> country_boxes;
  // The exterior's box is enough, as holes lie within it.
  for (const auto& p : layers.land) land_boxes.push_back(bounds_of(p[0]));
  for (const auto& [c, polys] : layers.countries) {
    // A country without polygons still gets an entry, which keeps the indexes in step with
    // layers.countries.
    country_boxes.emplace_back();
    for (const auto& p : polys) country_boxes.back().push_back(bounds_of(p[0]));
  }
  for (const auto& b : layers.boundaries) boundary_boxes.push_back(bounds_of(b));
  std::vector<std::pair<TileId, std::vector<std::uint8_t>>> out;
  std::uint32_t n = 1u << z;
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x) {
      auto bytes = make_tile(layers, land_boxes, country_boxes, boundary_boxes, z, x, y);
      if (!bytes.empty()) out.emplace_back(TileId{static_cast<std::uint8_t>(z), x, y}, std::move(bytes));
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qiv-world-gen COUNTRIES_110M.json COUNTRIES_50M.json OUT.pmtiles\n";
    return 2;
  }
  try {
    Topology coarse = read_topology(argv[1]), fine = read_topology(argv[2]);
    // Sized before the threads start, so each worker writes to its own slot without a lock; the
    // two topologies are only read.
    std::vector<std::vector<std::pair<TileId, std::vector<std::uint8_t>>>> per_zoom(kMaxZoom + 1);
    std::vector<std::thread> workers;
    for (int z = 0; z <= kMaxZoom; ++z)
      workers.emplace_back([&, z] { per_zoom[static_cast<std::size_t>(z)] = zoom_tiles(z <= 1 ? coarse : fine, z); });
    for (auto& w : workers) w.join();
    std::vector<std::pair<TileId, std::vector<std::uint8_t>>> tiles;
    for (auto& level : per_zoom)
      for (auto& t : level) tiles.push_back(std::move(t));
    // Taken now because the tiles are moved into the archive writer before the count is printed.
    std::size_t count = tiles.size();
    std::string metadata = nlohmann::ordered_json{
        {"name", "Natural Earth world"},
        {"description", "Countries of Natural Earth 1:110m (zooms 0-1) and 1:50m (zooms 2-6), from world-atlas 2.0.2"},
        {"attribution", "Natural Earth"},
        {"vector_layers", {{{"id", "land"}, {"fields", nlohmann::ordered_json::object()}, {"minzoom", 0}, {"maxzoom", kMaxZoom}},
                           {{"id", "countries"}, {"fields", {{"name", "String"}, {"id", "String"}}}, {"minzoom", 0}, {"maxzoom", kMaxZoom}},
                           {{"id", "boundaries"}, {"fields", nlohmann::ordered_json::object()}, {"minzoom", 0}, {"maxzoom", kMaxZoom}}}}}
                               .dump();
    pmtiles::WriteOptions options;
    options.min_zoom = 0;
    options.max_zoom = kMaxZoom;
    auto archive = pmtiles::write(std::move(tiles), metadata, options);
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    // A file that could not be opened also shows up here, since its stream is already in a failed
    // state.
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[3]);
    std::cout << "qiv-world-gen: " << count << " tiles, " << archive.size() << " bytes\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "qiv-world-gen: " << e.what() << "\n";
    return 1;
  }
}
