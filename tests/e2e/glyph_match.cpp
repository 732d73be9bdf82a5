/*
 * Scores how well a screenshot shows a laid-out text. For each glyph, the coverage expected from
 * the atlas and the brightness found in the image are collected pixel by pixel in the same order
 * and then correlated, and the lowest score is returned. Correlation ignores a constant offset and
 * a positive scale, so the exact text and background colours do not matter, but dark text on a
 * light ground would score negative.
 */
#include "e2e/glyph_match.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace varnel::e2e {
namespace {

// Bilinear filtering of the atlas, as OpenGL's GL_LINEAR samples a texture.
double sample(const AtlasPixels& atlas, double u, double v) {
  // Texel centres lie at half positions. With a width of 4, u = 0.5 gives x = 1.5, an equal mix of
  // texels 1 and 2.
  double x = u * atlas.width - 0.5;
  double y = v * atlas.height - 0.5;
  int x0 = static_cast<int>(std::floor(x));
  int y0 = static_cast<int>(std::floor(y));
  double fx = x - x0;
  double fy = y - y0;
  auto at = [&](int px, int py) {
    // At the edges a neighbour falls outside: u = 0 gives x = -0.5 and x0 = -1, which reads texel
    // 0.
    px = std::clamp(px, 0, atlas.width - 1);
    py = std::clamp(py, 0, atlas.height - 1);
    return atlas.coverage[static_cast<std::size_t>(py) * static_cast<std::size_t>(atlas.width) + px] / 255.0;
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

double brightness(Colour colour) { return 0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue; }

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double n = static_cast<double>(a.size());
  double mean_a = 0, mean_b = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    mean_a += a[i] / n;
    mean_b += b[i] / n;
  }
  double covariance = 0, variance_a = 0, variance_b = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    covariance += (a[i] - mean_a) * (b[i] - mean_b);
    variance_a += (a[i] - mean_a) * (a[i] - mean_a);
    variance_b += (b[i] - mean_b) * (b[i] - mean_b);
  }
  // A list of equal values, such as an evenly coloured spot, would divide by zero; it counts as no
  // match. So do empty lists, from a glyph wholly outside the image.
  if (variance_a <= 0 || variance_b <= 0) return 0.0;
  return covariance / std::sqrt(variance_a * variance_b);
}

}  // namespace

double weakest_glyph_match(const Image& image, const testing::DrawnText& run, const AtlasPixels& atlas) {
  // The coverage the run's glyphs leave on each pixel, blended as they are
  // drawn: neighbours such as "f" and "t" overlap.
  auto coverage_at = [&](int x, int y) {
    double cx = x + 0.5;
    double cy = y + 0.5;
    double uncovered = 1.0;
    for (const testing::DrawnGlyph& glyph : run.glyphs) {
      // A pixel belongs to a quad when its centre lies inside it.
      if (cx < glyph.min.x || cx >= glyph.max.x || cy < glyph.min.y || cy >= glyph.max.y) continue;
      double u = glyph.uv_min.x +
                 (cx - glyph.min.x) / (glyph.max.x - glyph.min.x) * (glyph.uv_max.x - glyph.uv_min.x);
      double v = glyph.uv_min.y +
                 (cy - glyph.min.y) / (glyph.max.y - glyph.min.y) * (glyph.uv_max.y - glyph.uv_min.y);
      // Multiplies what each glyph leaves uncovered: two glyphs of 0.5 on one pixel leave 0.25, a
      // coverage of 0.75.
      uncovered *= 1.0 - sample(atlas, u, v);
    }
    return 1.0 - uncovered;
  };
  // The highest possible correlation, and so the result for a run without glyphs.
  double weakest = 1.0;
  for (const testing::DrawnGlyph& glyph : run.glyphs) {
    std::vector<double> expected;
    std::vector<double> shown;
    // Rounds outwards and then cuts to the image, as Image::at() does not check its range. A quad
    // starting at 10.6 includes column 10, whose centre 10.5 is outside it, so this glyph adds no
    // coverage there.
    int left = std::max(static_cast<int>(std::floor(glyph.min.x)), 0);
    int right = std::min(static_cast<int>(std::ceil(glyph.max.x)), image.width());
    int top = std::max(static_cast<int>(std::floor(glyph.min.y)), 0);
    int bottom = std::min(static_cast<int>(std::ceil(glyph.max.y)), image.height());
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        expected.push_back(coverage_at(x, y));
        shown.push_back(brightness(image.at(x, y)));
      }
    }
    weakest = std::min(weakest, correlation(expected, shown));
  }
  return weakest;
}

}  // namespace varnel::e2e
