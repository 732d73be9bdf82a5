#include "font_atlas_bench.h"

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "statistics.h"
#include "ui/display.h"

namespace varnel::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Scenario {
  const char* name;
  // Characters the monospace font (the path) and the body font (labels,
  // messages) need beyond their own ranges.
  std::vector<char32_t> mono;
  std::vector<char32_t> body;
};

struct Build {
  double seconds = 0;
  int atlas_width = 0;
  int atlas_height = 0;
  int glyphs = 0;
};

// ImGui keeps the atlas twice while it is built and until the window has
// uploaded it: one byte of coverage and four of RGBA per pixel.
double atlas_mib(int width, int height) {
  return static_cast<double>(width) * static_cast<double>(height) * 5 / (1024.0 * 1024.0);
}

// The window's fonts before they were built from the glyphs in use: the
// Latin, Greek, Cyrillic and punctuation ranges in each of the five fonts,
// with the same added characters.
ExtraGlyphs with_former_ranges(const ExtraGlyphs& extra) {
  ExtraGlyphs former = extra;
  for (auto& characters : former) {
    for (auto [first, last] :
         {std::pair<char32_t, char32_t>{0x20, 0x24F}, {0x370, 0x3FF}, {0x400, 0x4FF}, {0x2000, 0x206F}}) {
      for (char32_t c = first; c <= last; ++c) characters.insert(c);
    }
  }
  return former;
}

Build build_once(Display& display, float scale = 1.0F) {
  auto started = Clock::now();
  set_up_display(display, scale);
  Build build;
  build.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  build.atlas_width = atlas.TexWidth;
  build.atlas_height = atlas.TexHeight;
  for (const ImFont* font : atlas.Fonts) build.glyphs += font->Glyphs.Size;
  return build;
}

}  // namespace

int run_font_atlas_bench(int runs) {
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;

  std::vector<char32_t> many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 500; ++c) many.push_back(c);
  // What a Latin form adds to the window's own texts: the letters of
  // C:\Users\alex\AppData\Roaming\.minecraft in the monospace font, the
  // catalog's labels in the body font.
  const std::u32string path = U"C:\\Users\\alex\\AppData\\Roaming\\.minecraft";
  const std::u32string labels = U"Minecraft 1.21.1 — recommended 1.20.4";
  std::vector<char32_t> latin_mono(path.begin(), path.end());
  std::vector<char32_t> latin_body(labels.begin(), labels.end());
  auto with = [](std::vector<char32_t> base, std::initializer_list<char32_t> more) {
    base.insert(base.end(), more);
    return base;
  };
  auto with_many = [&](std::vector<char32_t> base) {
    base.insert(base.end(), many.begin(), many.end());
    return base;
  };
  const Scenario scenarios[] = {
      {"Latin texts only", latin_mono, latin_body},
      {"Chinese user name in the path, labels in Chinese, Japanese and Korean",
       with(latin_mono, {U'张', U'伟'}),
       with(latin_body, {U'推', U'荐', U'版', U'本', U'古', U'い', U'ワ', U'ー', U'ル', U'ド', U'向', U'け',
                         U'이', U'전', U'버'})},
      {"a message with 500 distinct Han characters", with(latin_mono, {U'张', U'伟'}), with_many(latin_body)},
  };

  std::printf(
      "\n== font atlas builds (this process, no window; %d builds each, taking turns; median "
      "(lowest–highest)) ==\n",
      runs);
  constexpr std::size_t count = std::size(scenarios);
  std::array<Display, count> displays;
  std::array<Build, count> first;
  std::array<Build, count> last;
  std::array<std::vector<double>, count> times;
  for (std::size_t i = 0; i < count; ++i) {
    auto& mono = displays[i].extra[static_cast<std::size_t>(FontRole::mono)];
    auto& body = displays[i].extra[static_cast<std::size_t>(FontRole::body)];
    mono.insert(scenarios[i].mono.begin(), scenarios[i].mono.end());
    body.insert(scenarios[i].body.begin(), scenarios[i].body.end());
    // The first build also pays for fontconfig's start and the first read
    // of the font files.
    first[i] = build_once(displays[i]);
  }
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < count; ++i) {
      last[i] = build_once(displays[i]);
      times[i].push_back(last[i].seconds);
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Display& display = displays[i];
    // Each turn's build against the Latin build of the same turn.
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) ratios.push_back(times[i][run] / times[0][run]);
    Spread milliseconds = Spread::of(times[i]);
    for (double* value : {&milliseconds.median, &milliseconds.low, &milliseconds.high}) *value *= 1000;
    std::printf(
        "  %s: %zu + %zu added glyphs; build %s ms (first %.1f ms), paired ratio to the Latin build %s; "
        "atlas "
        "%d x %d (%.1f MiB: alpha and RGBA copies in memory), %d glyphs in all\n",
        scenarios[i].name, display.extra[static_cast<std::size_t>(FontRole::mono)].size(),
        display.extra[static_cast<std::size_t>(FontRole::body)].size(), milliseconds.text("%.1f").c_str(),
        first[i].seconds * 1000, Spread::of(ratios).text("%.2f").c_str(), last[i].atlas_width,
        last[i].atlas_height, atlas_mib(last[i].atlas_width, last[i].atlas_height), last[i].glyphs);
  }

  // The atlas as the window built it before (the whole ranges in every
  // font) and now (the glyphs in use), at both scales the tests run, and
  // within the texture limits of small contexts.
  std::printf("\n== font atlas size and memory, before (whole ranges) and after (glyphs in use) ==\n");
  for (std::size_t i = 0; i < count; ++i) {
    for (float scale : {1.0F, 2.0F}) {
      Display former;
      former.extra = with_former_ranges(displays[i].extra);
      Build before = build_once(former, scale);
      Build after = build_once(displays[i], scale);
      std::printf("  %s, %.0f %%: before %d x %d (%.2f MiB, %d glyphs), after %d x %d (%.2f MiB, %d glyphs)",
                  scenarios[i].name, scale * 100, before.atlas_width, before.atlas_height,
                  atlas_mib(before.atlas_width, before.atlas_height), before.glyphs, after.atlas_width,
                  after.atlas_height, atlas_mib(after.atlas_width, after.atlas_height), after.glyphs);
      for (int limit : {1024, 256}) {
        Display limited;
        limited.extra = displays[i].extra;
        limited.max_texture_size = limit;
        Build within = build_once(limited, scale);
        const AtlasPlan& plan = limited.plan;
        bool sharpest =
            plan.oversample == 3 && plan.raster == 1.0F && plan.extras_below == AtlasPlan::every_extra;
        std::printf("; within %d: %d x %d%s", limit, within.atlas_width, within.atlas_height,
                    sharpest                                      ? ""
                    : plan.extras_below != AtlasPlan::every_extra ? " (some extras as U+FFFD)"
                                                                  : " (less sharp)");
      }
      std::printf("\n");
    }
  }
  std::fflush(stdout);
  ImGui::DestroyContext();
  return 0;
}

}  // namespace varnel::bench
